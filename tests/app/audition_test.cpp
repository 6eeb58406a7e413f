/*
 * Checks how the app goes to a split or a track and plays from there: which split becomes current,
 * where the playhead and the view land, and which frames are heard. Most tests use a made-up
 * recording with known starting values and look at the app's state, so a call that must do nothing
 * can be seen to have left them alone. One test loads a real WAV file into the player and pumps
 * the output device by hand until playback stops.
 */
#include "app/audition.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/opening.h"
#include "app/state.h"
#include "audio/scan.h"
#include "support/review_app.h"
#include "support/wav_fixture.h"

namespace sonivera {
namespace {

using testing::confirmed;
using testing::edit_with;
using testing::suggested;

// At 1000 Hz a frame is a millisecond, so 3 s are 3,000 frames and the recording lasts 10 minutes.
constexpr uint32_t kRate = 1000;
constexpr uint64_t kLength = 600'000;
// No audition below lands here, so finding it again proves that the playhead was not moved.
constexpr uint64_t kPlayhead = 123;

struct Audition : testing::ReviewApp {
  // Tests set current_split and focused_part after this call, as it opens the recording anew.
  void recording(std::vector<Split> splits, std::vector<Silence> silences = {}) {
    open(edit_with(std::move(splits), std::move(silences)));
    ready(kLength, kRate);
    app.playhead.set(kPlayhead);
    app.view.set({.start = 0, .span = 20.0});
  }

  // Pumps the device until playback stops by itself; the frames heard
  // (every recorded sample is non-zero, the device's silence is zero).
  size_t heard_until_stopped() {
    const Player& player = app.player.peek();
    size_t heard = 0;
    std::vector<float> buffer;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Until the first sound is_playing() may still be false, so the loop also goes on while
    // nothing has been heard.
    while (heard == 0 || player.is_playing()) {
      // A player that never stops becomes a test failure instead of a hang.
      if (std::chrono::steady_clock::now() > until) {
        ADD_FAILURE() << "playback did not stop; " << heard << " frames heard";
        break;
      }
      // Samples are counted, which equals frames only because the recording is mono.
      if (output->pump(512, &buffer))
        for (float sample : buffer) heard += sample != 0.0f;
      std::this_thread::yield();
    }
    return heard;
  }
};

TEST_F(Audition, ASplitIsHeardFromThreeSecondsBeforeItToThreeSecondsAfterIt) {
  // 10 s at 48 kHz, mono; sample f is 1 + f mod 20000 in 16 bits.
  constexpr uint32_t rate = 48'000;
  std::vector<int16_t> samples(10 * rate);
  // The values run from 1 to 20,000: they fit 16 bits and are never zero, so every frame is
  // counted.
  for (size_t f = 0; f < samples.size(); ++f) samples[f] = static_cast<int16_t>(1 + f % 20'000);
  testing::write_wav16(path(), samples, 1, rate);
  auto scan = scan_file(path(), {});
  ASSERT_TRUE(scan) << scan.error().text();
  open(edit_with({suggested(57'600)}));  // 1.2 s
  ready(*scan);
  const Player& player = app.player.peek();
  load_player(player, path(), *scan);
  // Away from 0, so that a playhead at 0 afterwards can only come from the call.
  app.playhead.set(99'999);

  focus_split(app, 0, true);
  EXPECT_EQ(app.playhead.peek(), 0u) << "set before the player moves";
  EXPECT_EQ(app.current_split.peek(), 0u);
  // 3 s are 144,000 frames. The split at 57,600 has less than that before it, so playback starts
  // at 0 and ends at 57,600 + 144,000 = 201,600.
  EXPECT_EQ(heard_until_stopped(), 201'600u);
  EXPECT_EQ(player.position(), 201'600u);
  EXPECT_FALSE(player.is_playing());
}

TEST_F(Audition, FocusingNeedsASplitInsideTheList) {
  recording({suggested(100'000)});
  app.current_split.set(0);
  app.focused_part.set(1);
  // The one split has index 0; index 1 is ignored as a whole, and even the focused part stays.
  focus_split(app, 1, true);
  EXPECT_EQ(app.current_split.peek(), 0u);
  EXPECT_EQ(app.focused_part.peek(), 1u);
  EXPECT_EQ(app.view.peek().start, 0u);
  EXPECT_EQ(app.playhead.peek(), kPlayhead);

  // Before the analysis: current, but no view move and no sound.
  app.scans.set({});
  focus_split(app, 0, true);
  EXPECT_EQ(app.current_split.peek(), 0u);
  EXPECT_EQ(app.focused_part.peek(), std::nullopt);
  EXPECT_EQ(app.view.peek().start, 0u);
  EXPECT_EQ(app.playhead.peek(), kPlayhead);

  ready(kLength, kRate);
  focus_split(app, 0, false);
  // The view starts 10,000 frames before the split at 100,000, which puts it in the middle.
  EXPECT_EQ(app.view.peek().start, 90'000u) << "centred";
  EXPECT_EQ(app.playhead.peek(), kPlayhead) << "without play";
}

TEST_F(Audition, ListeningAgainTakesTheCurrentSplitElseTheNearest) {
  struct Case {
    const char* name;
    std::vector<Split> splits;
    std::optional<size_t> current;
    uint64_t playhead;
    std::optional<size_t> auditioned;
  };
  // In the first row the playhead is on the other split, yet the current one wins. 15,000 is 5,000
  // from both splits, and the earlier is taken. 400,000 is 100,000 from the second split and
  // 390,000 from the first.
  const std::vector<Case> cases = {
      {"the current split", {suggested(10'000), suggested(20'000)}, 1, 10'000, 1},
      {"exactly between two: the earlier", {suggested(10'000), suggested(20'000)}, std::nullopt, 15'000, 0},
      {"the nearest, however far", {suggested(10'000), suggested(500'000)}, std::nullopt, 400'000, 1},
      {"no splits", {}, std::nullopt, 15'000, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recording(c.splits);
    app.current_split.set(c.current);
    app.playhead.set(c.playhead);
    listen_again(app);
    EXPECT_EQ(app.current_split.peek(), c.auditioned);
    // Every split here is at 10,000 or later, so taking off 3,000 cannot wrap below zero.
    const uint64_t expected = c.auditioned ? c.splits[*c.auditioned].at - 3'000 : c.playhead;
    EXPECT_EQ(app.playhead.peek(), expected);
  }
}

TEST_F(Audition, PlayingATrackStartsAtItsKeptRange) {
  // Tracks: 0 [0, 100 s), 1 [100, 200 s), 2 [200, 300 s), 3 [300 s, end).
  // A cut silence covers 100–105 s; track 2 lies wholly in a cut silence.
  const std::vector<Silence> silences = {{95'000, 105'000, false}, {199'000, 301'000, false}};
  struct Case {
    const char* name;
    size_t track;
    std::optional<size_t> current;
    uint64_t playhead;
  };
  // A track begins at the split before it, so track n makes split n − 1 current and the head makes
  // none. Track 1 starts at 105,000, where the silence over its beginning ends, and track 3
  // likewise at 301,000 instead of 300,000.
  const std::vector<Case> cases = {
      {"the head: no current split", 0, std::nullopt, 0},
      {"after a cut edge: its kept start", 1, 0, 105'000},
      {"nothing kept: the whole track", 2, 1, 200'000},
      {"the last track", 3, 2, 301'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recording({suggested(100'000), confirmed(200'000), suggested(300'000)}, silences);
    // Both are set to values that play_track must replace, so leaving them untouched would show.
    app.current_split.set(1);
    app.focused_part.set(2);
    play_track(app, c.track);
    EXPECT_EQ(app.current_split.peek(), c.current);
    EXPECT_EQ(app.focused_part.peek(), std::nullopt);
    EXPECT_EQ(app.playhead.peek(), c.playhead);
  }
  recording({suggested(100'000)});
  app.current_split.set(0);
  // One split makes tracks 0 and 1 only.
  play_track(app, 2);
  EXPECT_EQ(app.current_split.peek(), 0u) << "no such track";
  EXPECT_EQ(app.playhead.peek(), kPlayhead);
}

}  // namespace
}  // namespace sonivera
