/*
 * Checks the A/B preview at three levels: the arithmetic that places the excerpt, the app state
 * that goes from Off through Preparing to Playing or back to Off, and the worker function that
 * answers over a channel. In the window tests toggle_ab leaves a receiver in ab_pending, and a
 * later poll_workers takes the answer from it and sets the next state. Where the moment of the
 * answer matters, a test puts its own receiver and Preparing state into the app and keeps the
 * sender. The worker function is also called directly on the test's thread and its result read
 * straight from the channel.
 */
#include "app/ab.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/opening.h"
#include "app/state.h"
#include "app/views/background/ui_tick.h"
#include "audio/scan.h"
#include "support/env_var.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/wav_fixture.h"
#include "ui/test_host.h"

namespace sonivera {
namespace {

namespace fs = std::filesystem;
using testing::EnvVar;
using testing::eventually;
using testing::TempDir;

// The excerpt is 12 × rate frames long and slides back when too little is left after the playhead:
// 95,000 + 12,000 would pass the end at 100,000, so it starts at 88,000.
TEST(AbExcerpt, TwelveSecondsFromThePlayheadWithinTheRecording) {
  struct Case {
    const char* name;
    uint32_t rate;
    uint64_t frames;
    uint64_t playhead;
    FrameRange excerpt;
  };
  // A recording shorter than the excerpt is taken whole, with the start held at 0. A rate of 0
  // gives a length of 0, so the range is empty and stays at the playhead. At 44,101 Hz the end is
  // 12 × 44,101 = 529,212.
  const std::vector<Case> cases = {
      {"from the playhead", 1000, 100'000, 30'000, {30'000, 42'000}},
      {"the playhead 5 s before the end", 1000, 100'000, 95'000, {88'000, 100'000}},
      {"the playhead past the end", 1000, 100'000, 200'000, {88'000, 100'000}},
      {"shorter than 12 s", 1000, 5'000, 4'000, {0, 5'000}},
      {"exactly 12 s", 1000, 12'000, 6'000, {0, 12'000}},
      {"a rate whose 12 s are not whole", 44'101, 1'000'000, 0, {0, 529'212}},
      {"no rate", 0, 5'000, 1'000, {1'000, 1'000}},
      {"an empty recording", 8000, 0, 0, {0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(ab_excerpt(c.rate, c.frames, c.playhead), c.excerpt) << c.name;
}

// A window's App on a null output device with the real player and scanner
// threads; its recordings are analysed by the test.
struct Ab : ::testing::Test {
  // The order of these members matters: the variable is set from config's path before the app is
  // created, and host exists before app and is destroyed after it.
  TempDir config;
  EnvVar roaming{"XDG_CONFIG_HOME", config.path().c_str()};
  TempDir folder;
  ui::TestHost host;
  App app = App::create(testing::null_output_workers(testing::no_scans()));

  // The recording must lie directly in `folder`, since only its file name is passed on. The checks
  // are EXPECT because gtest's ASSERT cannot be used in a function that returns a value.
  std::shared_ptr<const Scan> open_ready(const fs::path& recording, const Profile& profile) {
    EXPECT_TRUE(testing::open_for_test(app, folder.path(), {recording.filename().string()}));
    auto shared = testing::mark_ready(app, recording);
    app.cutlist.update([&](Cutlist& cutlist) { cutlist.export_settings.profile = profile; });
    load_player(app.player.peek(), recording, *shared);
    return shared;
  }

  // Passes of the tick until the preview is no longer being prepared.
  bool answered() {
    // Also true when the preview failed and went back to Off, so a caller has to check the state
    // it ended in.
    return eventually([&] {
      poll_workers(app);
      return !std::holds_alternative<ab_state::Preparing>(app.ab.peek());
    });
  }
};

TEST_F(Ab, AnMp3ExcerptPlaysOnSideAAndTheKeySwitchesSides) {
  const fs::path take = testing::tone_wav(folder / "take.wav", 20.0, 2, 44100);
  open_ready(take, Profile::mp3_vbr(2));
  // 5 s is frame 220,500, and the excerpt ends at 17 s, frame 749,700, inside the 20 s recording.
  app.playhead.set(5 * 44100);
  toggle_ab(app);
  // Compared before any pass of the tick, so a worker that is already done cannot have changed the
  // state yet.
  EXPECT_EQ(app.ab.peek(), AbState(ab_state::Preparing{Profile::mp3_vbr(2), 5 * 44100, 17 * 44100}));
  ASSERT_TRUE(app.ab_pending.peek());

  ASSERT_TRUE(answered());
  EXPECT_EQ(app.error.peek(), std::nullopt);
  EXPECT_EQ(app.ab.peek(), AbState(ab_state::Playing{false, Profile::mp3_vbr(2), 5 * 44100, 17 * 44100}));
  EXPECT_FALSE(app.ab_pending.peek());
  const Player player = app.player.peek();
  // The player runs on its own thread, so the start of playback is waited for.
  EXPECT_TRUE(eventually([&] { return player.is_playing(); }));

  // The playhead and the format still fit the excerpt, so a press only flips the flag in Playing
  // and prepares nothing.
  toggle_ab(app);
  EXPECT_EQ(app.ab.peek(), AbState(ab_state::Playing{true, Profile::mp3_vbr(2), 5 * 44100, 17 * 44100}));
  toggle_ab(app);
  EXPECT_EQ(app.ab.peek(), AbState(ab_state::Playing{false, Profile::mp3_vbr(2), 5 * 44100, 17 * 44100}));

  // Another format, or a playhead outside the excerpt, makes a new one.
  app.cutlist.update([](Cutlist& cutlist) { cutlist.export_settings.profile = Profile::flac(); });
  // Frame 44,100 lies before the old excerpt's start at 220,500; the new one runs from 1 s to 13
  // s.
  app.playhead.set(1 * 44100);
  toggle_ab(app);
  EXPECT_EQ(app.ab.peek(), AbState(ab_state::Preparing{Profile::flac(), 1 * 44100, 13 * 44100}));
  ASSERT_TRUE(answered());
  EXPECT_EQ(app.ab.peek(), AbState(ab_state::Playing{false, Profile::flac(), 1 * 44100, 13 * 44100}));
}

TEST_F(Ab, APressWhilePreparingStartsNoSecondWorker) {
  const fs::path take = testing::tone_wav(folder / "take.wav", 3.0, 1, 8000);
  open_ready(take, Profile::flac());
  auto [answer, receiver] = make_channel<AbResult>();
  // The app now holds the receiver and the test the sender, so no answer can arrive before the
  // test sends it.
  app.ab_pending.set(std::move(receiver));
  const AbState preparing = ab_state::Preparing{Profile::flac(), 0, 24'000};
  app.ab.set(preparing);
  toggle_ab(app);
  EXPECT_EQ(app.ab.peek(), preparing);
  // The pending receiver is still the one the test answers on.
  ASSERT_TRUE(answer.send(ab_result::Err{"the test's answer"}));
  // The answer is already in the channel, so one pass is enough to show it and turn the preview
  // off.
  poll_workers(app);
  EXPECT_EQ(app.error.peek(), "A/B preview failed: the test's answer");
  EXPECT_EQ(app.ab.peek(), AbState(ab_state::Off{}));
}

TEST_F(Ab, SaysWhyThereIsNothingToCompare) {
  struct Case {
    const char* recording;  // none: no folder open
    Profile profile;
    std::optional<std::string> message;
  };
  // The order of the checks shows in the rows: a video is refused before the format is looked at,
  // Original is refused with or without a recording, and a missing recording alone gives no
  // message.
  const std::vector<Case> cases = {
      {"clip.mp4", Profile::flac(), "A/B compares audio formats; a video is exported as MP4 clips."},
      {"clip.mov", Profile::original(), "A/B compares audio formats; a video is exported as MP4 clips."},
      {"take.wav", Profile::original(),
       "Pick an export format first: Original is the source itself, so there is nothing to compare."},
      {nullptr, Profile::original(),
       "Pick an export format first: Original is the source itself, so there is nothing to compare."},
      {nullptr, Profile::flac(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recording ? c.recording : "no recording");
    // The rows share one app, so a message left by the row before could pass for this one's.
    app.error.set(std::nullopt);
    app.files.set({});
    app.selected.set(std::nullopt);
    if (c.recording) {
      // The file is never created: the message depends on the name alone.
      app.files.set({folder / c.recording});
      app.selected.set(0);
    }
    app.cutlist.update([&](Cutlist& cutlist) { cutlist.export_settings.profile = c.profile; });
    toggle_ab(app);
    EXPECT_EQ(app.error.peek(), c.message);
    EXPECT_EQ(app.ab.peek(), AbState(ab_state::Off{}));
    EXPECT_FALSE(app.ab_pending.peek());
  }
}

TEST_F(Ab, AWorkerThatEndsWithoutAnAnswerTurnsThePreviewOff) {
  std::optional<Sender<AbResult>> answer;
  {
    // The block leaves `answer` as the one sender, so that resetting it later closes the channel.
    auto [sender, receiver] = make_channel<AbResult>();
    answer = std::move(sender);
    app.ab_pending.set(std::move(receiver));
  }
  app.ab.set(ab_state::Preparing{Profile::flac(), 0, 100});
  // An empty channel whose sender still lives means the worker is busy, and the state must stay.
  poll_workers(app);
  EXPECT_TRUE(std::holds_alternative<ab_state::Preparing>(app.ab.peek())) << "still working";
  answer.reset();
  poll_workers(app);
  EXPECT_EQ(app.error.peek(), "A/B preview failed: the preview worker stopped");
  EXPECT_EQ(app.ab.peek(), AbState(ab_state::Off{}));
  EXPECT_FALSE(app.ab_pending.peek());
}

TEST(AbThreadMain, SendsTheExcerptOrTheErrorWithItsCauses) {
  TempDir folder;
  const fs::path take = testing::tone_wav(folder / "take.wav", 2.0, 1, 8000);
  auto scan = scan_file(take, {});
  ASSERT_TRUE(scan) << scan.error().text();
  auto shared = std::make_shared<const Scan>(*scan);

  auto [answer, receiver] = make_channel<AbResult>();
  // The work gets a copy of the sender, which leaves `answer` usable for the calls below. Frames
  // 1000 to 9000 of a mono file make 8000 samples.
  ab_thread_main(AbWork{.answer = answer, .recording = take, .scan = shared, .start = 1000, .end = 9000,
                        .profile = Profile::flac(), .denoise = DenoiseLevel::Off, .pcm_bits = 16});
  // The worker ran on this thread, so its answer is there as soon as it returns.
  auto result = receiver.try_recv();
  ASSERT_TRUE(result);
  const auto* ok = std::get_if<ab_result::Ok>(&*result);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->preview.start, 1000u);
  EXPECT_EQ(ok->preview.end, 9000u);
  EXPECT_EQ(ok->preview.samples.size(), 8000u);

  // The scan belongs to the other file; the missing path must fail and be named in the message.
  ab_thread_main(AbWork{.answer = answer, .recording = folder / "gone.wav", .scan = shared, .start = 0,
                        .end = 100, .profile = Profile::flac()});
  result = receiver.try_recv();
  ASSERT_TRUE(result);
  const auto* failed = std::get_if<ab_result::Err>(&*result);
  ASSERT_TRUE(failed);
  EXPECT_NE(failed->message.find("gone.wav"), std::string::npos) << failed->message;

  // Nobody listening any more: the late answer is dropped quietly.
  { auto dropped = std::move(receiver); }
  ab_thread_main(AbWork{.answer = answer, .recording = take, .scan = shared, .start = 0, .end = 100,
                        .profile = Profile::flac()});
}

}  // namespace
}  // namespace sonivera
