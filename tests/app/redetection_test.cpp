/*
 * Checks the steps that change the detection setting and redetect itself, on levels made up to
 * hold one silence at a chosen frame. A step changes the setting and leaves the splits alone, and
 * a later tick writes it, so those cases advance the host's clock and poll the workers. redetect
 * needs an analysis; it replaces the suggested splits, keeps the confirmed ones and adds an undo
 * step only if something changed.
 */
#include "app/redetection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/state.h"
#include "app/views/background/ui_tick.h"
#include "audio/scan.h"
#include "support/review_app.h"
#include "support/wav_fixture.h"

namespace sonivera {
namespace {

using namespace std::chrono_literals;
using testing::confirmed;
using testing::edit_with;
using testing::suggested;

constexpr uint32_t kRate = 1000;
constexpr uint64_t kHop = 50;  // 50 ms levels

// 200 s of sound with one silent run of 2 s whose middle is `middle` frames.
std::vector<float> levels_with_silence_at(uint64_t middle) {
  std::vector<float> levels(200 * kRate / kHop, -20.0f);
  // 40 levels of 50 frames are silent. For a middle of 100,000 they are levels 1,980 to 2,019,
  // which start at frame 99,000. A middle below 1,000 would wrap this unsigned subtraction.
  const uint64_t first = middle / kHop - 20;
  for (uint64_t b = first; b < first + 40; ++b) levels[b] = -70.0f;
  return levels;
}

struct Redetection : testing::ReviewApp {};

TEST_F(Redetection, StepsChangeOnlyTheSettingAndAreWrittenByTheTick) {
  struct Case {
    const char* name;
    std::function<bool(App)> step;
    int times;
    DetectParams from;
    DetectParams expected;
  };
  // A step is 3 dB or 0.25 s. The threshold stops at -6 dB, so -7 does not become -4, and the
  // silence stops at 0.25 s, so 0.4 does not become 0.15.
  const std::vector<Case> cases = {
      {"raised from -7 dB: -6", raise_threshold, 1, {-7.0f, 1.5f, 30.0f}, {-6.0f, 1.5f, 30.0f}},
      {"raised at -6 dB: stays", raise_threshold, 2, {-7.0f, 1.5f, 30.0f}, {-6.0f, 1.5f, 30.0f}},
      {"raised from -7.5 dB: -6", raise_threshold, 1, {-7.5f, 1.5f, 30.0f}, {-6.0f, 1.5f, 30.0f}},
      {"lowered three times: no floor", lower_threshold, 3, {-45.0f, 1.5f, 30.0f}, {-54.0f, 1.5f, 30.0f}},
      {"shortened from 0.4 s: 0.25", shorten_min_silence, 1, {-45.0f, 0.4f, 30.0f}, {-45.0f, 0.25f, 30.0f}},
      {"shortened at 0.25 s: stays", shorten_min_silence, 2, {-45.0f, 0.4f, 30.0f}, {-45.0f, 0.25f, 30.0f}},
      {"lengthened from 1.5 s", lengthen_min_silence, 1, {-45.0f, 1.5f, 30.0f}, {-45.0f, 1.75f, 30.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forget_file();
    RecordingEdit edit = edit_with({suggested(60'000)});
    edit.detect = c.from;
    open(edit);
    // The silence lies at 100,000, away from the split at 60,000, so a detection would show as a
    // changed position.
    ready(200'000, kRate, levels_with_silence_at(100'000), kHop);
    app.current_split.set(0);
    for (int i = 0; i < c.times; ++i) {
      EXPECT_TRUE(c.step(app));
      // At most three steps of 100 ms pass before the check that nothing is written, which is less
      // than the 0.4 s delay. The 310 ms added later make 410 ms since the last step.
      host.advance(100ms);
      poll_workers(app);
    }
    EXPECT_EQ(this->edit().detect, c.expected);
    EXPECT_EQ(positions(), (std::vector<uint64_t>{60'000})) << "no detection";
    EXPECT_EQ(app.current_split.peek(), 0u);
    EXPECT_EQ(undo_steps(), 0u);
    EXPECT_FALSE(written());
    host.advance(310ms);
    poll_workers(app);
    expect_saved("0.4 s after the last step");
  }

  forget_file();
  open(std::nullopt);
  app.selected.set(std::nullopt);
  EXPECT_FALSE(lower_threshold(app));
  EXPECT_TRUE(app.cutlist.peek().recordings.empty());

  app.selected.set(0);
  EXPECT_TRUE(raise_threshold(app)) << "an entry is made";
  EXPECT_EQ(edit().detect, (DetectParams{-42.0f, 1.5f, 30.0f}));
}

TEST_F(Redetection, KeepsConfirmedSplitsAndDropsSuggestionsNearThem) {
  Split titled = suggested(61'000);
  titled.track = {.title = "Song", .drop = true};
  Split titled_after = suggested(62'000);
  titled_after.track = titled.track;
  struct Case {
    const char* name;
    std::vector<Split> before;
    uint64_t silence_middle;
    std::vector<Split> after;
  };
  // A new suggestion must lie at least 2,000 frames from a confirmed split: 62,000 stays and
  // 61,900 goes. The old suggestion at 150,000 disappears because no silence lies there.
  const std::vector<Case> cases = {
      {"2 s from a confirmed split: kept", {confirmed(60'000), suggested(150'000)}, 62'000,
       {confirmed(60'000), suggested(62'000)}},
      {"1.9 s from it: dropped", {confirmed(60'000)}, 61'900, {confirmed(60'000)}},
      {"an old titled suggestion 1 s away gives its title", {titled}, 62'000, {titled_after}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forget_file();
    open(edit_with(c.before));
    ready(200'000, kRate, levels_with_silence_at(c.silence_middle), kHop);
    app.histories.set({});
    app.current_split.set(0);
    redetect(app);
    std::vector<Split> splits = edit().splits;
    for (Split& s : splits) s.silence_secs.reset();  // the run's length is detection's own business
    EXPECT_EQ(splits, c.after);
    // The silence is recorded even where its suggestion was dropped.
    EXPECT_EQ(edit().silences.size(), 1u);
    EXPECT_EQ(undo_steps(), 1u);
    EXPECT_EQ(app.current_split.peek(), std::nullopt);
    expect_saved(c.name);
  }
}

TEST_F(Redetection, NothingBeforeTheAnalysisAndNoStepWhenNothingChanges) {
  const auto wav = testing::tones_and_gaps_wav(path(), {31, 31, 31}, 3);
  open(edit_with({}));
  app.current_split.set(0);
  // Without an analysis redetect leaves the current split, the splits and the file as they are.
  redetect(app);
  EXPECT_EQ(app.current_split.peek(), 0u);
  EXPECT_TRUE(edit().splits.empty());
  EXPECT_FALSE(written());

  auto scan = scan_file(wav, {});
  ASSERT_TRUE(scan) << scan.error().text();
  ready(*scan);
  redetect(app);
  EXPECT_EQ(edit().splits.size(), 2u);
  EXPECT_EQ(undo_steps(), 1u);

  forget_file();
  app.current_split.set(1);
  // The second run finds the same two splits and adds no undo step, but it still clears the
  // current split and writes the file.
  redetect(app);
  EXPECT_EQ(edit().splits.size(), 2u);
  EXPECT_EQ(undo_steps(), 1u) << "the same suggestions again";
  EXPECT_EQ(app.current_split.peek(), std::nullopt);
  expect_saved("written all the same");
}

}  // namespace
}  // namespace sonivera
