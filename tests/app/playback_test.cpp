/*
 * Drives the playback commands on an App built by hand and compares the app's state with exact
 * frames. Tests on the Playback fixture first give the selected file a scan and set a window or
 * playhead, then call seek, seek_by, zoom or pan_view. Those calls take their limits from the
 * Ready scan of the selected file, so files, selected and scans must agree before they run. The
 * last test pumps a null device itself to count the sound heard around a cut.
 */
#include "app/playback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/cutlist_edit.h"
#include "app/opening.h"
#include "app/preferences.h"
#include "app/state.h"
#include "audio/scan.h"
#include "platform/audio_output/null_output.h"
#include "support/env_var.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/wav_fixture.h"
#include "ui/test_host.h"

namespace sonivera {
namespace {

using namespace std::chrono_literals;
using Path = std::filesystem::path;
using testing::EnvVar;
using testing::TempDir;

constexpr uint32_t kRate = 1000;  // frames a second, so seconds read as thousands

// An App whose current recording has an analysis of the given length and
// rate; the player runs on a null device and has nothing loaded.
struct Playback : ::testing::Test {
  // Members are built in this order: the folder exists before the environment names it, and the
  // environment is set before App::create, so settings saved by a test land in the temporary
  // folder.
  TempDir config;
  EnvVar roaming{"XDG_CONFIG_HOME", config.path().c_str()};
  ui::TestHost host;
  App app = App::create(testing::null_output_workers(testing::no_scans()));
  const Path take = "/music/take.wav";

  // Makes take the only file and the selected one, with a scan that holds just a length and a
  // rate. A second call replaces the first, so a table can change the length between cases.
  void recording(uint64_t frames, uint32_t rate = kRate) {
    Scan scan;
    scan.info.frames = frames;
    scan.info.sample_rate = rate;
    app.files.set({take});
    app.selected.set(0);
    app.scans.set({{take, scan_state::Ready{std::make_shared<const Scan>(scan)}}});
  }
  // Writes the window straight into the state, without the limits of zoom and pan_view, so a case
  // can begin with a window that reaches past the end of the recording.
  void view(uint64_t start, double span = 20.0) { app.view.set({.start = start, .span = span}); }
  uint64_t start() const { return app.view.peek().start; }
  double span() const { return app.view.peek().span; }
};

TEST_F(Playback, SeekingClampsToTheEndAndKeepsTheFrameInView) {
  recording(90'000);  // 90 s; a 20 s view is 20,000 frames
  struct Case {
    const char* name;
    uint64_t start;
    uint64_t frame;
    bool centre;
    uint64_t playhead;
    uint64_t start_after;
  };
  // The last full window starts at 90,000 - 20,000 = 70,000. Centring puts the frame 10,000 after
  // the start: 45,000 gives 35,000, while 6,000 would start below zero and stops at 0. Without
  // centring, a frame already shown moves nothing, and one outside lands 2,000 in: 30,000 gives
  // 28,000 and 9,999 gives 7,999.
  const std::vector<Case> cases = {
      {"the end itself, centred and pulled back", 0, kFrameMax, true, 90'000, 70'000},
      {"the start, centred", 0, 0, true, 0, 0},
      {"centring moves a view that shows the frame", 5'000, 6'000, true, 6'000, 0},
      {"inside the view, not centred", 10'000, 29'999, false, 29'999, 10'000},
      {"just off the right edge: a tenth in", 10'000, 30'000, false, 30'000, 28'000},
      {"just off the left edge", 10'000, 9'999, false, 9'999, 7'999},
      {"the middle, centred", 0, 45'000, true, 45'000, 35'000},
  };
  for (const auto& c : cases) {
    view(c.start);
    seek(app, c.frame, c.centre);
    EXPECT_EQ(app.playhead.peek(), c.playhead) << c.name;
    EXPECT_EQ(start(), c.start_after) << c.name;
    EXPECT_EQ(span(), 20.0) << c.name;
  }
}

TEST_F(Playback, SeekingBySecondsStopsAtBothEnds) {
  recording(90'000);
  struct Case {
    uint64_t playhead;
    double seconds;
    uint64_t expected;
  };
  // Seconds become frames and are added, so -0.01 s takes 1,000 to 990. 1e300 s fits no integer
  // type and has to stop at an end, and NaN leaves the playhead where it is.
  const std::vector<Case> cases = {
      {2'000, -5.0, 0},    {88'000, 5.0, 90'000},  {1'000, 0.5, 1'500},
      {1'000, -0.01, 990}, {1'000, 1e300, 90'000}, {1'000, -1e300, 0},
      {1'000, std::nan(""), 1'000},
  };
  for (const auto& c : cases) {
    app.playhead.set(c.playhead);
    seek_by(app, c.seconds);
    EXPECT_EQ(app.playhead.peek(), c.expected) << c.playhead << " by " << c.seconds;
  }
}

TEST_F(Playback, TheEndIsThePlayersLastPositionToo) {
  TempDir folder;
  const Path wav = testing::tone_wav(folder / "take.wav", 1.0, 1, 8000);
  auto scan = scan_file(wav, {});
  ASSERT_TRUE(scan) << scan.error().text();
  app.files.set({wav});
  app.selected.set(0);
  app.scans.set({{wav, scan_state::Ready{std::make_shared<const Scan>(*scan)}}});
  const Player& player = app.player.peek();
  load_player(player, wav, *scan);
  seek(app, kFrameMax, true);
  EXPECT_EQ(app.playhead.peek(), 8'000u);
  // The player takes up the position in its own time and is polled; the playhead is already right
  // when seek returns.
  EXPECT_TRUE(testing::eventually([&] { return player.position() == 8'000u; })) << player.position();
  EXPECT_TRUE(player.is_loaded());
}

TEST_F(Playback, ZoomStaysBetweenTwoSecondsAndTheRecordingsLength) {
  struct Case {
    const char* name;
    uint64_t frames;
    double span;
    double factor;
    int times;
    double expected;
  };
  // The span stays between 2 s and the recording's length, itself capped at 600 s. Doubling from
  // 20 s over 90 s gives 40, 80, then 90; halving gives 10, 5, 2.5, then 2. For 1.5 s of sound the
  // lower limit wins over the length. NaN and infinity both end at the widest span.
  const std::vector<Case> cases = {
      {"90 s, zoomed out again and again", 90'000, 20.0, 2.0, 6, 90.0},
      {"45 minutes: at most 600 s", 2'700'000, 20.0, 2.0, 8, 600.0},
      {"1.5 s still shows 2 s", 1'500, 20.0, 2.0, 3, 2.0},
      {"in at 2 s changes nothing", 90'000, 2.0, 0.5, 1, 2.0},
      {"in, far", 90'000, 20.0, 0.5, 10, 2.0},
      {"a NaN factor", 90'000, 20.0, std::nan(""), 1, 90.0},
      {"an infinite factor", 90'000, 20.0, INFINITY, 1, 90.0},
  };
  for (const auto& c : cases) {
    recording(c.frames);
    view(0, c.span);
    app.playhead.set(0);
    for (int i = 0; i < c.times; ++i) zoom(app, c.factor);
    EXPECT_EQ(span(), c.expected) << c.name;
    // The min keeps the unsigned subtraction from wrapping when the window is longer than the
    // recording: 2,000 frames over 1,500 leaves 0.
    EXPECT_LE(start(), c.frames - std::min<uint64_t>(c.frames, static_cast<uint64_t>(c.expected * kRate))) << c.name;
  }
}

TEST_F(Playback, ZoomKeepsThePlayheadOrElseTheMiddleInItsPlace) {
  constexpr uint32_t rate = 44'100;
  recording(3'600ull * rate, rate);  // an hour
  // From 20 s the spans run 10, 5, 10, 12.5, 10, 20, 40, 32 s, so neither the 2 s nor the 600 s
  // limit interferes with the placing.
  const double factors[] = {0.5, 0.5, 2.0, 1.25, 0.8, 2.0, 2.0, 0.8};

  // Shown: each zoom keeps the playhead at its fraction of the width, within
  // a frame.
  view(10'000'000);
  // An odd offset that does not halve evenly: at 10 s the playhead belongs 150,000.5 frames in,
  // hence the tolerance of one frame.
  const uint64_t playhead = 10'000'000 + 300'001;
  app.playhead.set(playhead);
  for (double f : factors) {
    const double fraction = static_cast<double>(playhead - start()) / (span() * rate);
    zoom(app, f);
    const double at = static_cast<double>(playhead - start());
    EXPECT_NEAR(at, fraction * span() * rate, 1.0) << "after " << f << " to " << span() << " s";
  }

  // Not shown: the middle stays.
  view(10'000'000);
  app.playhead.set(0);
  // Frame 10,441,000, computed once for the whole series, so the rounding of all the zooms
  // together must stay within one frame.
  const double middle = 10'000'000 + 10.0 * rate;
  for (double f : factors) {
    zoom(app, f);
    EXPECT_NEAR(static_cast<double>(start()) + 0.5 * span() * rate, middle, 1.0) << "after " << f;
  }
}

TEST_F(Playback, ZoomNearEitherEndStaysInsideTheRecording) {
  recording(90'000);
  struct Case {
    const char* name;
    uint64_t start;
    uint64_t playhead;
    double factor;
    uint64_t start_after;
  };
  // Zooming out at the end, the playhead's fraction of 0.99995 asks for a start of about 50,001,
  // but a 40 s window can start no later than 50,000. Zooming in there asks for 79,999.5 and gets
  // 79,999, below the limit of 80,000. Near the start, 5,000 - 8,000 stops at 0.
  const std::vector<Case> cases = {
      {"out near the start", 1'000, 5'000, 2.0, 0},
      {"out at the end", 70'000, 89'999, 2.0, 50'000},
      {"in at the end keeps the playhead", 70'000, 89'999, 0.5, 79'999},
  };
  for (const auto& c : cases) {
    view(c.start);
    app.playhead.set(c.playhead);
    zoom(app, c.factor);
    EXPECT_EQ(start(), c.start_after) << c.name;
  }
}

TEST_F(Playback, PanningStaysWithinTheRecording) {
  struct Case {
    uint64_t frames;
    uint64_t start;
    int64_t delta;
    uint64_t expected;
  };
  const int64_t min = std::numeric_limits<int64_t>::min();
  const int64_t max = std::numeric_limits<int64_t>::max();
  // The start stays between 0 and the length less the window, here 70,000, or 0 when the window is
  // longer. Adding the extreme deltas directly could overflow. A delta of 0 still pulls a window
  // at 80,000 back to 70,000.
  const std::vector<Case> cases = {
      {90'000, 0, -5'000, 0},          {90'000, 60'000, 50'000, 70'000}, {90'000, 10'000, -3'000, 7'000},
      {90'000, 10'000, min, 0},        {90'000, 10'000, max, 70'000},    {90'000, 80'000, 0, 70'000},
      {10'000, 0, 5'000, 0},  // a window longer than the recording
  };
  for (const auto& c : cases) {
    recording(c.frames);
    view(c.start);
    pan_view(app, c.delta);
    EXPECT_EQ(start(), c.expected) << c.start << " by " << c.delta << " in " << c.frames;
    EXPECT_EQ(span(), 20.0);
  }
}

TEST_F(Playback, WithoutAUsableAnalysisPositionAndViewStay) {
  Scan no_rate;
  no_rate.info.frames = 90'000;  // a damaged cache: frames but a rate of 0
  struct Case {
    const char* name;
    std::optional<ScanState> state;
  };
  const std::vector<Case> cases = {
      {"a rate of 0", scan_state::Ready{std::make_shared<const Scan>(no_rate)}},
      {"analysing", scan_state::Analysing{0.5f}},
      {"failed", scan_state::Failed{"broken"}},
      {"never seen", std::nullopt},
  };
  for (const auto& c : cases) {
    app.files.set({take});
    app.selected.set(0);
    app.scans.set({});
    if (c.state) app.scans.set({{take, *c.state}});
    app.playhead.set(1'234);
    view(500);
    // A rate of 0 gives no way to turn seconds into frames, so it counts as no analysis even
    // though the length is known.
    seek(app, 5'000, true);
    seek(app, kFrameMax, false);
    seek_by(app, 5.0);
    seek_by(app, -5.0);
    reveal(app, 0, true);
    zoom(app, 0.5);
    zoom(app, 2.0);
    pan_view(app, 1'000);
    EXPECT_EQ(app.playhead.peek(), 1'234u) << c.name;
    EXPECT_EQ(app.view.peek(), (ViewWindow{.start = 500, .span = 20.0})) << c.name;
  }
}

TEST_F(Playback, TheFlagGoesOnAndBackToInProgressAndEachToggleSaves) {
  TempDir folder;
  testing::tone_wav(folder / "a.wav", 0.5, 1, 8000);
  Cutlist cutlist;
  cutlist.entry("a.wav").status = RecordingStatus::Done;
  ASSERT_TRUE(cutlist.save(folder.path()));
  open_folder(app, folder.path());
  ASSERT_EQ(app.cutlist.peek().recordings.at("a.wav").status, RecordingStatus::Done);

  const Path file = folder / kCutlistFileName;
  // The earlier Done is not restored, and each pass toggles what the one before left.
  for (RecordingStatus expected : {RecordingStatus::Flagged, RecordingStatus::InProgress}) {
    const auto before = file_stamp(file);
    toggle_flag(app);
    EXPECT_NE(file_stamp(file), before) << "written";
    EXPECT_EQ(Cutlist::load(folder.path())->recordings.at("a.wav").status, expected);
  }

  // Without an entry none is made, and the cut list is written all the same.
  app.cutlist.update([](Cutlist& c) { c.recordings.clear(); });
  const auto before = file_stamp(file);
  toggle_flag(app);
  EXPECT_TRUE(app.cutlist.peek().recordings.empty());
  EXPECT_NE(file_stamp(file), before);
  // The file still held a.wav after the loop, so its absence shows that the emptied list was
  // written over it.
  EXPECT_TRUE(Cutlist::load(folder.path())->recordings.empty());
}

TEST_F(Playback, TheSidebarFitsTheLongestNameInCharacters) {
  struct Case {
    std::vector<std::string> names;
    double width;
    std::string stored;
  };
  // The width is 150 plus 7.2 for each character, kept between 180 and 900: 25 characters give 330
  // and 5 give 186, while 1 would give 157.2 and is raised to 180. Counting bytes would make the
  // first case 351.6. No files give 294, the width for 20 characters.
  const std::vector<Case> cases = {
      {{"Live in Köln – Teil 2.mp3", "short.wav"}, 330.0, "330"},  // 25 characters, 28 bytes
      {{"0123456789"}, 222.0, "222"},
      {{"a.wav"}, 186.0, "186"},
      {{"a"}, 180.0, "180"},
      {{std::string(200, 'x')}, 900.0, "900"},
      {{}, 294.0, "294"},
  };
  for (const auto& c : cases) {
    std::vector<Path> files;
    for (const auto& name : c.names) files.push_back(Path("/music") / name);
    app.files.set(files);
    app.resizing_sidebar.set(true);
    fit_sidebar(app);
    EXPECT_EQ(app.sidebar_width.peek(), c.width) << c.stored;
    EXPECT_FALSE(app.resizing_sidebar.peek());
    EXPECT_EQ(testing::read_text(*sidebar_width_path()), c.stored);
  }
}

TEST_F(Playback, SkipRangesAreTheCurrentEntrysCutsWhilePreviewingThem) {
  RecordingEdit head_left_out;
  // One split makes two tracks: the head before frame 5,000, described by the edit itself, and the
  // part after it, described by the split's own track.
  head_left_out.splits = {Split{5'000, SplitState::Confirmed, std::nullopt, {}}};
  head_left_out.head.drop = true;
  RecordingEdit tail_left_out;
  tail_left_out.splits = {Split{5'000, SplitState::Confirmed, std::nullopt, {"", true}}};
  struct Case {
    const char* name;
    bool preview;
    bool current;
    std::optional<RecordingEdit> entry;
    std::vector<FrameRange> expected;
  };
  const std::vector<Case> cases = {
      {"not previewing", false, true, head_left_out, {}},
      {"no current recording", true, false, head_left_out, {}},
      {"no entry", true, true, std::nullopt, {}},
      {"the head left out", true, true, head_left_out, {{0, 5'000}}},
      {"the last track left out: to the end", true, true, tail_left_out, {{5'000, kFrameMax}}},
  };
  for (const auto& c : cases) {
    recording(90'000);
    if (!c.current) app.selected.set(std::nullopt);
    app.preview_cuts.set(c.preview);
    Cutlist cutlist;
    if (c.entry) cutlist.recordings["take.wav"] = *c.entry;
    app.cutlist.set(cutlist);
    EXPECT_EQ(skip_ranges(app), c.expected) << c.name;
  }
  toggle_preview_cuts(app);
  EXPECT_FALSE(app.preview_cuts.peek());
}

// The window's own wiring: the root component sends the ranges to the
// player, which is heard jumping over them.
TEST(PreviewCuts, ThePlayerSkipsTheCutsOfTheCurrentEntryAndFollowsTheirChanges) {
  TempDir config;
  EnvVar roaming{"XDG_CONFIG_HOME", config.path().c_str()};
  TempDir folder;
  ui::TestHost host;
  platform::NullOutputOptions device;
  // The only format offered is the file's own, mono at 8,000 frames a second, so one float in a
  // pumped buffer is one frame.
  device.ranges = {{1, 8000, 8000, platform::SampleFormat::F32}};
  device.default_config = platform::OutputConfig{1, 8000, platform::SampleFormat::F32};
  device.paced = false;  // the test hands out every buffer
  auto output = platform::NullOutput::create(device);
  App app = App::create(testing::null_output_workers(testing::no_scans(), output));
  const Path wav = testing::tone_wav(folder / "take.wav", 10.0, 1, 8000);
  auto scan = scan_file(wav, {});
  ASSERT_TRUE(scan) << scan.error().text();
  app.scans.set({{wav, scan_state::Ready{std::make_shared<const Scan>(*scan)}}});
  host.mount(testing::root_with(app));
  open_folder(app, wav);
  host.settle();
  const Player& player = app.player.peek();

  // Frames of sound handed to the device until `done`, at most `limit`.
  auto heard_until = [&](const std::function<bool()>& done, uint64_t limit) {
    uint64_t heard = 0;
    const auto until = std::chrono::steady_clock::now() + 20s;
    std::vector<float> buffer;
    // The 20 s of real time make a player that never gets there fail the test instead of hanging
    // it.
    while (!done() && heard < limit && std::chrono::steady_clock::now() < until) {
      buffer.clear();
      // Zero samples are not counted, so silence handed out while the player loads or seeks does
      // not use up the limit.
      if (output->pump(256, &buffer))
        for (float v : buffer) heard += v != 0.0f;
      std::this_thread::yield();
    }
    return heard;
  };
  heard_until([&] { return player.is_loaded(); }, kFrameMax);
  ASSERT_TRUE(player.is_loaded());

  // Replaces the splits whole, so a second call moves the cut instead of adding one. It settles
  // because the ranges reach the player through the mounted root.
  auto cut_head_at = [&](uint64_t at) {
    edit_current_recording(app, [&](RecordingEdit& e) {
      e.splits = {Split{at, SplitState::Confirmed, std::nullopt, {}}};
      e.head.drop = true;
    });
    host.settle();
  };
  // The first 2 s are cut: playing from the start jumps over them.
  toggle_preview_cuts(app);
  cut_head_at(16'000);
  toggle_play(app);
  // Playing through the cut would take about 16,000 frames of sound, so the limit would be reached
  // first and the comparison would fail.
  EXPECT_LT(heard_until([&] { return player.position() >= 16'000; }, 8'000), 8'000u);

  // Then 5 s: the player has the new range.
  cut_head_at(40'000);
  seek(app, 0, false);
  EXPECT_LT(heard_until([&] { return player.position() >= 40'000; }, 8'000), 8'000u);

  // Not previewing: nothing is skipped.
  toggle_preview_cuts(app);
  host.settle();
  seek(app, 0, false);
  // The condition never holds, so 8,000 frames of sound are played out. With the cut still in
  // force the position would lie beyond 40,000.
  heard_until([] { return false; }, 8'000);
  EXPECT_LT(player.position(), 16'000u);
}

}  // namespace
}  // namespace sonivera
