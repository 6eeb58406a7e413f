/*
 * Checks how a window's App takes in what its worker threads report. Most tests call pass(), which
 * moves a fake clock, runs poll_workers once and settles the host; the two about the loop spawn
 * ui_tick_loop and only move the clock. Scans, exports, downloads, A/B previews and cuts reach the
 * App through channels, and several tests put their own sender at the other end. The player and
 * the scanner run on real threads, so their results are awaited with eventually() before a pass is
 * judged. Cut lists are compared both in memory and as read back from the folder.
 */
#include "app/views/background/ui_tick.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/cutlist_edit.h"
#include "app/opening.h"
#include "audio/scan.h"
#include "core/cutlist_lock.h"
#include "core/file_stamp.h"
#include "core/recording_files.h"
#include "platform/audio_output/null_output.h"
#include "support/env_var.h"
#include "support/eventually.h"
#include "support/player_opens.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/wav_fixture.h"
#include "ui/test_host.h"

namespace sonivera {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Path = fs::path;
using testing::EnvVar;
using testing::eventually;
using testing::TempDir;

constexpr uint32_t kRate = 8000;  // the device's rate and the recordings', so frames are heard one for one

// A window's App on a hand-pumped null device (a position stays where it
// was put), with the player's opens written down and the real scanner
// thread running the analysis the test gives.
struct Tick : ::testing::Test {
  TempDir config;
  EnvVar roaming{"XDG_CONFIG_HOME", config.path().c_str()};
  TempDir folder;
  ui::TestHost host;
  std::shared_ptr<platform::NullOutput> output = platform::NullOutput::create(hand_pumped());
  std::shared_ptr<testing::PlayerOpens> opens = std::make_shared<testing::PlayerOpens>();
  std::optional<App> made;

  // The device offers one format, a single channel at kRate. As it is not paced, it takes no
  // frames by itself, so a test can play and still find the position exactly where it was put.
  static platform::NullOutputOptions hand_pumped() {
    platform::NullOutputOptions device;
    device.ranges = {{1, kRate, kRate, platform::SampleFormat::F32}};
    device.default_config = platform::OutputConfig{1, kRate, platform::SampleFormat::F32};
    device.paced = false;
    return device;
  }

  // The App is made on the first call, and a later call returns the same one whatever work it
  // passes. A test that wants real scans must therefore ask for them first. Copies of an App share
  // their state: pass() works on app() and the test sees the result in its own copy.
  App app(ScanWork work = testing::no_scans()) {
    if (!made)
      made = App::create(AppWorkers{[this] { return Player::create(testing::logging_player(opens, output)); },
                                    [work] { return Scanner(work); }});
    return *made;
  }

  // The clock moves before the workers are polled, so the pass sees the later time. With 0s a test
  // gets another pass at the same moment, and with 1ns one just past a limit.
  void pass(ui::Duration after = 16ms) {
    host.advance(after);
    poll_workers(app());
    host.settle();
  }

  // A list that cannot be loaded is reported and replaced by an empty one, so the test can go on.
  Cutlist on_disk(const Path& where) const {
    auto cutlist = Cutlist::load(where);
    EXPECT_TRUE(cutlist) << cutlist.error().text();
    return cutlist ? *cutlist : Cutlist{};
  }

  // The recording analysed and known as ready, without the scanner.
  std::shared_ptr<const Scan> ready(const Path& path) {
    auto scan = scan_file(path, {});
    EXPECT_TRUE(scan) << scan.error().text();
    auto shared = std::make_shared<const Scan>(scan ? *scan : Scan{});
    // Stored under the full path, as the scanner's results are. Tests do this before opening the
    // recording, since the default workers do no scans and would not deliver it later.
    app().scans.update([&](auto& scans) { scans[path] = scan_state::Ready{shared}; });
    return shared;
  }

  // Another process's save of the folder's cut list, as the agent makes it.
  static void write_as_another(const Path& where, const std::function<void(Cutlist&)>& change) {
    // The lock is held over the load, the change and the save, so that no save by the window can
    // fall in between and be lost.
    auto lock = lock_cutlist(where);
    ASSERT_TRUE(lock) << lock.error().text();
    auto cutlist = Cutlist::load(where);
    ASSERT_TRUE(cutlist) << cutlist.error().text();
    change(*cutlist);
    ASSERT_TRUE(cutlist->save(where));
  }
};

// Splits at the end of each tone: 31 s tones, 3 s silences, 16 kHz.
constexpr uint64_t kToneFrames = 31 * 16000;
// In frames a tone is 496 000 long and a silence 48 000.
constexpr uint64_t kGapFrames = 3 * 16000;

void expect_one_suggestion_per_silence(const RecordingEdit& edit, size_t silences, const std::string& name) {
  SCOPED_TRACE(name);
  EXPECT_TRUE(edit.detected);
  EXPECT_TRUE(edit.silences_detected);
  EXPECT_EQ(edit.detect, (DetectParams{-45.0f, 1.5f, 30.0f}));
  // Stops here when the number differs, since the loop below indexes up to it.
  ASSERT_EQ(edit.splits.size(), silences);
  for (size_t i = 0; i < silences; ++i) {
    // Silence i comes after i + 1 tones and i earlier silences. The first runs from 496 000 to 544
    // 000, the second from 1 040 000 to 1 088 000, and each split has to lie within its own.
    const uint64_t gap_start = (i + 1) * kToneFrames + i * kGapFrames;
    EXPECT_EQ(edit.splits[i].state, SplitState::Suggested);
    EXPECT_GE(edit.splits[i].at, gap_start) << "split " << i;
    EXPECT_LE(edit.splits[i].at, gap_start + kGapFrames) << "split " << i;
  }
}

TEST_F(Tick, AFinishedScanDetectsAndSavesItsRecordingAndLoadsOnlyTheCurrentOne) {
  const Path a = testing::tones_and_gaps_wav(folder / "a.wav", {31, 31}, 3);
  const Path b = testing::tones_and_gaps_wav(folder / "b.wav", {31, 31, 31}, 3);
  // The work given here runs on the scanner's thread, so the wait below polls in real time until
  // both recordings are ready.
  App window = app(testing::direct_scans());
  open_folder(window, folder.path());
  ASSERT_EQ(current_path(window), a);
  ASSERT_TRUE(eventually([&] {
    poll_workers(window);
    const auto& scans = window.scans.peek();
    return scans.count(a) && scans.count(b) && std::holds_alternative<scan_state::Ready>(scans.at(a)) &&
           std::holds_alternative<scan_state::Ready>(scans.at(b));
  }));

  const Cutlist written = on_disk(folder.path());
  // The file holds what the window holds and nothing is waiting to be saved, so the detection was
  // written without waiting out the delay that edits have.
  EXPECT_EQ(written, window.cutlist.peek());
  EXPECT_EQ(window.dirty_since.peek(), std::nullopt);
  ASSERT_TRUE(written.recordings.count("a.wav") && written.recordings.count("b.wav"));
  EXPECT_EQ(written.recordings.at("a.wav").status, RecordingStatus::InProgress);
  EXPECT_EQ(written.recordings.at("b.wav").status, RecordingStatus::Todo) << "a recording that is not current";
  expect_one_suggestion_per_silence(written.recordings.at("a.wav"), 1, "a.wav");
  expect_one_suggestion_per_silence(written.recordings.at("b.wav"), 2, "b.wav");

  // The player's commands run in order: once a later load has been seen,
  // everything asked of it before has been done. (A scan the worker took
  // just before the selection asked for it again may load a twice.)
  const Path marker = testing::tone_wav(folder / "marker.wav", 0.2, 1, kRate);
  // Loaded past the App, straight into the player. At 8000 frames a second, 0.2 s is 1600 frames.
  window.player.peek().load(marker, nullptr, 1600);
  ASSERT_TRUE(eventually([&] { return !opens->paths().empty() && opens->paths().back() == marker; }));
  auto loaded = opens->paths();
  // The marker's own load is taken off before the rest are compared.
  loaded.pop_back();
  EXPECT_FALSE(loaded.empty());
  for (const Path& path : loaded) EXPECT_EQ(path, a) << "only the current recording is loaded";
}

TEST_F(Tick, AScanThatFinishesAfterItsFolderWasLeftDetectsWhenItIsSelected) {
  App window = app(testing::direct_scans());
  testing::tones_and_gaps_wav(folder / "a.wav", {31, 31}, 3);
  TempDir left;
  const Path theirs = testing::tones_and_gaps_wav(left / "a.wav", {31, 31, 31}, 3);
  ASSERT_TRUE(testing::open_for_test(window, folder.path(), {"a.wav"}));
  // Asks for a scan of a file outside the open folder, which stands for one requested before its
  // folder was left. Both folders hold an "a.wav", so a result filed by name alone would land in
  // the wrong cut list.
  window.scanner.update([&](Scanner& s) { s.request_scan(theirs); });
  ASSERT_TRUE(eventually([&] {
    poll_workers(window);
    return window.scans.peek().count(theirs) &&
           std::holds_alternative<scan_state::Ready>(window.scans.peek().at(theirs));
  }));
  // The scan is kept under its full path, but no entry is made and no file written for the open
  // folder.
  EXPECT_TRUE(window.cutlist.peek().recordings.empty()) << "the same-named recording of the open folder is untouched";
  EXPECT_FALSE(fs::exists(folder / kCutlistFileName));

  // Back in its folder, selecting it completes the detection.
  open_folder(window, theirs);
  ASSERT_EQ(current_path(window), theirs);
  const Cutlist written = on_disk(left.path());
  ASSERT_TRUE(written.recordings.count("a.wav"));
  expect_one_suggestion_per_silence(written.recordings.at("a.wav"), 2, "a.wav of the folder left");
  EXPECT_EQ(written.recordings.at("a.wav").status, RecordingStatus::InProgress);
  // One open in all: the result from the other folder did not load anything when it arrived.
  EXPECT_TRUE(eventually([&] { return opens->count() == 1; }));
}

TEST_F(Tick, WhilePlayingThePlayheadBringsTheViewAlongOnceItLeavesTheShownPart) {
  App window = app();
  const Path take = testing::tone_wav(folder / "take.wav", 100.0, 1, kRate);  // 800 000 frames
  ready(take);
  // Nothing loaded yet: the player's position is no recording's.
  window.playhead.set(1234);
  pass();
  EXPECT_EQ(window.playhead.peek(), 1234u);

  open_folder(window, take);
  const Player player = window.player.peek();
  ASSERT_TRUE(eventually([&] { return player.is_loaded(); }));
  // The span is 20 s = 160 000 frames: 97 % is 155 200, 3 % is 4 800.
  struct Case {
    const char* name;
    bool playing;
    uint64_t playhead;
    uint64_t view_start;
  };
  // Past 97 % the view restarts 3 % before the playhead: 235 200 is 80 000 plus 155 200, and 235
  // 200 less 4 800 gives 230 400. The result is kept inside the recording: 4 000 less 4 800
  // becomes 0, and near the end the start is at most 800 000 less 160 000, which is 640 000.
  const Case cases[] = {
      {"paused, far out of view", false, 600'000, 80'000},
      {"one frame before 97 %", true, 235'199, 80'000},
      {"at 97 %", true, 235'200, 230'400},
      {"before the start", true, 79'999, 75'199},
      {"near the beginning", true, 4'000, 0},
      {"near the end", true, 799'000, 640'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Nothing pauses the player again, so the paused case has to be the first.
    if (c.playing) player.play();
    player.seek(c.playhead);
    // The player carries out commands on its own thread, so the test waits until both have taken
    // effect. Otherwise the pass could mirror the position of the case before.
    ASSERT_TRUE(eventually([&] { return player.position() == c.playhead && player.is_playing() == c.playing; }));
    // Put back for each case and set after the seek, so that only the pass below can have moved
    // it.
    window.view.set({.start = 80'000, .span = 20.0});
    pass();
    EXPECT_EQ(window.playhead.peek(), c.playhead);
    EXPECT_EQ(window.playing.peek(), c.playing);
    EXPECT_EQ(window.view.peek(), (ViewWindow{.start = c.view_start, .span = 20.0}));
  }
}

TEST_F(Tick, ABannerShowsTenSecondsFromItsFirstPassAndAReplacementKeepsTheTime) {
  App window = app();
  // Setting the error does not start its time; the first pass that sees it does.
  window.error.set("first");
  pass();
  ASSERT_TRUE(window.error_since.peek());
  const ui::TimePoint stamped = *window.error_since.peek();

  host.advance(5s);
  window.error.set("second");
  pass(0s);
  EXPECT_EQ(window.error_since.peek(), stamped) << "the replacement keeps the running time";
  // Five and five seconds make exactly ten since the stamp, and the banner still shows. One
  // nanosecond more takes both the text and the time away, which also shows that "second" did not
  // get ten seconds of its own.
  host.advance(5s);
  pass(0s);
  EXPECT_EQ(window.error.peek(), "second") << "still shown at exactly 10 s";
  pass(1ns);
  EXPECT_EQ(window.error.peek(), std::nullopt);
  EXPECT_EQ(window.error_since.peek(), std::nullopt);

  // Dismissed elsewhere: the next pass forgets the time.
  window.error.set("third");
  pass();
  window.error.set(std::nullopt);
  pass();
  EXPECT_EQ(window.error_since.peek(), std::nullopt);
}

// The export thread's messages, sent by the test.
struct Exports {
  // Filled by install(), which at the same time puts the receiving end into the App. The test thus
  // plays the export thread, and poll_workers reads its messages as usual.
  Sender<ExportMsg> send;
  explicit Exports(App app) : send(install(app)) {}
  static Sender<ExportMsg> install(App app) {
    // The receiving end of the jobs channel goes away when this function returns, so no thread
    // here works on a job.
    auto [jobs, unused] = make_channel<ExportJob>();
    auto [messages, receiver] = make_channel<ExportMsg>();
    app.export_worker.set(ExportWorker{std::move(jobs), std::make_shared<Receiver<ExportMsg>>(std::move(receiver)),
                                       std::make_shared<std::atomic<uint64_t>>(0)});
    // A name from a structured binding is not moved on return by itself, so the move is written
    // out.
    return std::move(messages);
  }
  void state(const std::string& name, ExportState state) { send.send(export_msg::State{name, std::move(state)}); }
};

TEST_F(Tick, ExportStatesLandUnderTheirNameAndADoneOneMarksTheRecordingExported) {
  App window = app();
  testing::tone_wav(folder / "a.wav", 0.5, 1, kRate);
  Cutlist cutlist;
  cutlist.entry("a.wav").status = RecordingStatus::InProgress;
  ASSERT_TRUE(cutlist.save(folder.path()));
  ASSERT_TRUE(testing::open_for_test(window, folder.path(), {"a.wav"}));
  Exports exports(window);
  const auto state_of = [&](const std::string& name) { return window.exports.peek().at(name); };

  // The state is set as the window would set it when the user cancels, while messages of the
  // stopped job are still on their way.
  window.exports.update([](auto& states) { states["a.wav"] = export_state::Cancelled{}; });
  exports.state("a.wav", export_state::Exporting{0, 3, 0.5f});
  exports.state("a.wav", export_state::Measuring{});
  pass();
  EXPECT_EQ(state_of("a.wav"), ExportState(export_state::Cancelled{})) << "late busy states of a cancelled job";

  // Queued again: the Cancelled of the job stopped before it is not the new run's.
  window.exports.update([](auto& states) { states["a.wav"] = export_state::Queued{}; });
  // The same message means different things by the state it meets. Here the entry is Queued, so
  // this Cancelled belongs to the earlier job and is dropped, and the Exporting after it is the
  // new run's.
  exports.state("a.wav", export_state::Cancelled{});
  exports.state("a.wav", export_state::Exporting{0, 3, 0.0f});
  pass();
  EXPECT_EQ(state_of("a.wav"), ExportState(export_state::Exporting{0, 3, 0.0f}));

  // The output folder lies in the open folder, so the entry is marked exported, and the list is
  // saved in the same pass.
  exports.state("a.wav", export_state::Done{folder / "a", 3});
  pass();
  EXPECT_EQ(state_of("a.wav"), ExportState(export_state::Done{folder / "a", 3}));
  EXPECT_EQ(on_disk(folder.path()).recordings.at("a.wav").status, RecordingStatus::Exported);
  EXPECT_EQ(window.dirty_since.peek(), std::nullopt);

  // A name the cut list does not know still saves what is pending.
  window.cutlist.update([](Cutlist& c) { c.entry("a.wav").head.title = "Pending"; });
  exports.state("gone.wav", export_state::Done{folder / "gone", 1});
  pass();
  EXPECT_EQ(on_disk(folder.path()).recordings.at("a.wav").head.title, "Pending");
  EXPECT_FALSE(window.cutlist.peek().recordings.count("gone.wav"));
  EXPECT_EQ(state_of("gone.wav"), ExportState(export_state::Done{folder / "gone", 1}));

  // A job of a folder left: its state shows, a same-named entry here is not marked.
  window.cutlist.update([](Cutlist& c) { c.entry("a.wav").status = RecordingStatus::Done; });
  TempDir left;
  // Both messages are taken in one pass, in order, so the failure is what remains to be seen. The
  // Done names a folder elsewhere, so the entry of the same name keeps its status.
  exports.state("a.wav", export_state::Done{left / "a", 2});
  exports.state("a.wav", export_state::Failed{"disk full"});
  pass();
  EXPECT_EQ(on_disk(folder.path()).recordings.at("a.wav").status, RecordingStatus::Done);
  EXPECT_EQ(state_of("a.wav"), ExportState(export_state::Failed{"disk full"}));

  auto map = std::make_shared<const LoudnessMap>();
  // Loudness maps are filed under the full path, unlike the states, which go by the file's name.
  // The comparison is of pointers: the map itself is shared.
  exports.send.send(export_msg::Loudness{folder / "a.wav", map});
  pass();
  EXPECT_EQ(window.loudness.peek().at(folder / "a.wav"), map);
}

// Renders of a view that reads what the tick mirrors.
struct Watched {
  App app;
  std::shared_ptr<int> renders;
  // Two sets of props count as equal, so a parent's render gives no reason to render Watcher
  // again. What is left are the signals it reads.
  bool operator==(const Watched&) const { return true; }
};

ui::Node Watcher(const Watched& w) {
  // Counts each render; the reads after it subscribe the view to the signals the tick writes.
  ++*w.renders;
  (void)w.app.playhead.read();
  (void)w.app.playing.read();
  (void)w.app.view.read();
  (void)w.app.download.read();
  return ui::div();
}

TEST_F(Tick, AnIdleWindowIsNotRenderedAgain) {
  App window = app();
  const Path take = testing::tone_wav(folder / "take.wav", 5.0, 1, kRate);
  ready(take);
  open_folder(window, take);
  ASSERT_TRUE(eventually([&] { return window.player.peek().is_loaded(); }));
  auto [events, receiver] = make_channel<DownloadEvent>();
  window.download.set(DownloadHandle{std::move(receiver)});
  auto renders = std::make_shared<int>(0);
  host.mount(ui::component(Watcher, Watched{window, renders}));
  pass();
  // Taken after the mount and one pass have settled, so the first renders do not count.
  const int before = *renders;
  for (int i = 0; i < 50; ++i) {
    // An event arrives before each of the 50 passes, but its phase is the one already shown, so
    // the signal must not report a change. A new phase then gives exactly one more render.
    events.send(download_event::Progress{download_phase::FetchingInfo{}});
    pass();
  }
  EXPECT_EQ(*renders, before);
  events.send(download_event::Progress{download_phase::Downloading{0.5f}});
  pass();
  EXPECT_EQ(*renders, before + 1);
  EXPECT_EQ(window.download.peek()->phase, DownloadPhase(download_phase::Downloading{0.5f}));
}

TEST_F(Tick, ADownloadsEventsAreTakenUntilItsLastOne) {
  App window = app();
  testing::tone_wav(folder / "Song.wav", 0.5, 1, kRate);
  struct Case {
    const char* name;
    std::vector<std::string> lines_before;
    bool log_shown;
    std::vector<DownloadEvent> events;
    std::vector<std::string> lines_after;
    DownloadOutcome outcome;
    bool running;  // the handle is still there
  };
  std::vector<std::string> full;
  for (int i = 0; i < 300; ++i) full.push_back("line " + std::to_string(i));
  std::vector<std::string> shifted(full.begin() + 1, full.end());
  shifted.push_back("new");
  // Done and Failed are the last events: the handle is dropped with them, and the "late" line
  // queued behind is not added to the log.
  const Case cases[] = {
      {"a full log loses its oldest line", full, true, {download_event::Line{"new"}}, shifted,
       download_outcome::Running{}, true},
      {"no log: the line is lost", {}, false, {download_event::Line{"new"}}, {}, download_outcome::Running{}, true},
      {"done, and nothing after it", {"a"}, true,
       {download_event::Done{folder / "Song.wav"}, download_event::Line{"late"}}, {"a"},
       download_outcome::Done{"Song.wav"}, false},
      {"failed, and nothing after it", {"a"}, true,
       {download_event::Failed{"Download failed: gone"}, download_event::Line{"late"}}, {"a"},
       download_outcome::Failed{"Download failed: gone"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [events, receiver] = make_channel<DownloadEvent>();
    window.download.set(DownloadHandle{std::move(receiver)});
    // Cleared first, so that a case without a log does not inherit the one before.
    window.download_log.set(std::nullopt);
    if (c.log_shown) window.download_log.set(DownloadLog{.lines = c.lines_before});
    for (const auto& event : c.events) events.send(event);
    pass();
    EXPECT_EQ(window.download.peek().has_value(), c.running);
    if (c.log_shown) {
      EXPECT_EQ(window.download_log.peek()->lines, c.lines_after);
      EXPECT_EQ(window.download_log.peek()->outcome, c.outcome);
    } else {
      EXPECT_EQ(window.download_log.peek(), std::nullopt);
    }
  }
  // The saved file opened with its folder.
  EXPECT_EQ(window.folder.peek(), folder.path());
  // Only the Done case opens a file, and the failed download after it has left that selection
  // alone.
  EXPECT_EQ(current_path(window), folder / "Song.wav");
}

TEST_F(Tick, AnAbAnswerIsTakenOnceAndPlaysTheExcerptLooped) {
  App window = app();
  const Path take = testing::tone_wav(folder / "take.wav", 100.0, 1, kRate);
  ready(take);
  open_folder(window, take);
  const Player player = window.player.peek();
  ASSERT_TRUE(eventually([&] { return player.is_loaded(); }));

  auto [failing, failing_answer] = make_channel<AbResult>();
  window.ab_pending.set(std::move(failing_answer));
  window.ab.set(ab_state::Preparing{Profile{}, 0, 100});
  // An empty channel is not an answer, so the receiver must still be there after this pass.
  pass();
  EXPECT_TRUE(window.ab_pending.peek()) << "no answer yet";
  failing.send(ab_result::Err{"encoding: no track"});
  // Queued behind the first, this answer would show up in the next pass if the receiver were kept.
  failing.send(ab_result::Err{"a second answer"});
  pass();
  EXPECT_EQ(window.error.peek(), "A/B preview failed: encoding: no track");
  EXPECT_EQ(window.ab.peek(), AbState(ab_state::Off{}));
  EXPECT_FALSE(window.ab_pending.peek());
  window.error.set(std::nullopt);
  pass();
  EXPECT_EQ(window.error.peek(), std::nullopt) << "the receiver went with the first answer";

  auto [answering, answer] = make_channel<AbResult>();
  window.ab_pending.set(std::move(answer));
  // The excerpt is one channel, so its 96 000 samples match the 96 000 frames between start and
  // end.
  AbPreview preview{.start = 200'000, .end = 296'000, .profile = Profile{}, .samples = std::vector<float>(96'000, 0.25f)};
  answering.send(ab_result::Ok{preview});
  pass();
  EXPECT_FALSE(window.ab_pending.peek());
  EXPECT_EQ(window.ab.peek(), AbState(ab_state::Playing{.b_side = false, .profile = Profile{}, .start = 200'000,
                                                        .end = 296'000}));
  EXPECT_EQ(window.playhead.peek(), 200'000u);
  // Half of the 160 000 frames shown lie before the excerpt's start: 200 000 less 80 000 is 120
  // 000.
  EXPECT_EQ(window.view.peek(), (ViewWindow{.start = 120'000, .span = 20.0})) << "the excerpt's start in the middle";
  // The player is playing, yet its position stays at the start, as nobody pumps the device.
  EXPECT_TRUE(eventually([&] { return player.is_playing() && player.position() == 200'000; }));
}

TEST_F(Tick, AFinishedApplyCutsGivesTheCopyItsShiftedEntryAndMakesItCurrent) {
  App window = app();
  const Path source = testing::tone_wav(folder / "take.wav", 0.5, 1, kRate);
  const Path copy = testing::tone_wav(folder / "take (cleaned).wav", 0.5, 1, kRate);
  ASSERT_TRUE(testing::open_for_test(window, folder.path(), {"take.wav"}));
  RecordingEdit planned;
  planned.splits = {Split{1000, SplitState::Confirmed, std::nullopt, {"Two"}},
                    Split{5000, SplitState::Confirmed, std::nullopt, {"Three"}}};

  // Sets up a running job and returns the sender, so the test can act as the thread making the
  // copy. The planned edit goes in with its splits where they would be before the shift that Done
  // brings.
  auto start = [&] {
    auto [events, receiver] = make_channel<CleanEvent>();
    window.cleaning.set(CleanJob{std::move(receiver), source, copy, planned, 0});
    return std::move(events);
  };
  auto events = start();
  events.send(clean_event::Progress{0.25f});
  pass();
  EXPECT_EQ(window.cleaning.peek()->progress, 0.25f);

  events.send(clean_event::Progress{0.5f});
  // The 300 frames of the Done event are added to each split, so 1000 becomes 1300 and 5000
  // becomes 5300. The progress sent after it is not looked at, since the job is gone.
  events.send(clean_event::Done{300, copy});
  events.send(clean_event::Progress{0.75f});
  pass();
  EXPECT_FALSE(window.cleaning.peek());
  RecordingEdit shifted = planned;
  shifted.splits[0].at = 1300;
  shifted.splits[1].at = 5300;
  EXPECT_EQ(on_disk(folder.path()).recordings.at("take (cleaned).wav").splits, shifted.splits);
  EXPECT_EQ(current_path(window), copy);
  ASSERT_TRUE(window.last_cleaned.peek());
  EXPECT_EQ(window.last_cleaned.peek()->source, source);
  EXPECT_EQ(window.last_cleaned.peek()->copy, copy);
  // The edit kept with the pair is the shifted one, the same that was written for the copy.
  EXPECT_EQ(window.last_cleaned.peek()->edit.splits, shifted.splits);

  // A new job with a channel of its own replaces the finished one. The failure ends it and goes to
  // the banner with its text unchanged.
  events = start();
  events.send(clean_event::Failed{"Could not apply the cuts: disk full"});
  events.send(clean_event::Progress{0.5f});
  pass();
  EXPECT_FALSE(window.cleaning.peek());
  EXPECT_EQ(window.error.peek(), "Could not apply the cuts: disk full");
}

TEST_F(Tick, AContinuousChangeIsSavedOnceItIsMoreThanFourTenthsOld) {
  App window = app();
  testing::tone_wav(folder / "a.wav", 0.5, 1, kRate);
  ASSERT_TRUE(testing::open_for_test(window, folder.path(), {"a.wav"}));
  for (int i = 0; i < 10; ++i) {
    // Each edit restarts the delay. The ten of them span a whole second without a save, because no
    // single one gets older than 0.1 s before the next.
    edit_current_recording(window, [&](RecordingEdit& e) { e.head.title = "drag " + std::to_string(i); });
    pass(100ms);
    EXPECT_FALSE(fs::exists(folder / kCutlistFileName)) << "change " << i;
  }
  // The last edit is already 100 ms old, so this makes it exactly 400 ms, which is not yet enough;
  // the next nanosecond is.
  pass(300ms);
  EXPECT_FALSE(fs::exists(folder / kCutlistFileName)) << "exactly 0.4 s after the last";
  pass(1ns);
  EXPECT_EQ(on_disk(folder.path()).recordings.at("a.wav").head.title, "drag 9");
  EXPECT_EQ(window.dirty_since.peek(), std::nullopt);
}

TEST_F(Tick, AFailedSaveIsRetriedEveryTwoSecondsAndNothingReloadsOverIt) {
  App window = app();
  testing::tone_wav(folder / "a.wav", 0.5, 1, kRate);
  testing::tone_wav(folder / "b.wav", 0.5, 1, kRate);
  ASSERT_TRUE(testing::open_for_test(window, folder.path(), {"a.wav", "b.wav"}));
  // The file cannot be replaced while a folder stands in its place.
  fs::create_directory(folder / kCutlistFileName);
  edit_current_recording(window, [](RecordingEdit& e) { e.head.title = "Mine"; });
  // Half a second is beyond the 0.4 s delay, so the save is tried in this pass and fails on the
  // folder.
  pass(500ms);
  ASSERT_TRUE(window.cutlist_mtime.peek().failed_at);
  const ui::TimePoint failed = *window.cutlist_mtime.peek().failed_at;
  EXPECT_TRUE(window.error.peek()->starts_with("Could not save the cutlist: "));

  // Another writer's file appears meanwhile.
  fs::remove(folder / kCutlistFileName);
  write_as_another(folder.path(), [](Cutlist& c) { c.entry("b.wav").head.title = "Theirs"; });
  // Only 1.5 s have gone by since the failure. The other writer's file is new to the window, but
  // taking it now would throw away the unsaved title.
  pass(1500ms);
  EXPECT_EQ(window.cutlist_mtime.peek().failed_at, failed) << "no retry before 2 s";
  EXPECT_EQ(window.cutlist.peek().recordings.at("a.wav").head.title, "Mine") << "no reload over unsaved edits";
  EXPECT_FALSE(window.cutlist.peek().recordings.count("b.wav"));

  // Exactly 2 s after the failure the save is tried again. It merges with the file on disk, so the
  // title from each writer survives and the window ends up with both.
  pass(500ms);
  EXPECT_EQ(window.dirty_since.peek(), std::nullopt);
  const Cutlist written = on_disk(folder.path());
  EXPECT_EQ(written.recordings.at("a.wav").head.title, "Mine");
  EXPECT_EQ(written.recordings.at("b.wav").head.title, "Theirs");
  EXPECT_EQ(window.cutlist.peek(), written);
}

TEST_F(Tick, AnotherWritersCutListIsTakenWithinASecondAndTheSameContentChangesNothing) {
  App window = app();
  testing::tone_wav(folder / "a.wav", 0.5, 1, kRate);
  Cutlist cutlist;
  cutlist.entry("a.wav").head.title = "Before";
  ASSERT_TRUE(cutlist.save(folder.path()));
  ASSERT_TRUE(testing::open_for_test(window, folder.path(), {"a.wav"}));
  // This test runs the loop itself, so it moves the clock with host.advance and does not call
  // pass().
  host.runtime().with([&] { ui::spawn(ui_tick_loop(window)); });
  // A history and a selected split serve as traces: a real reload clears both, so finding them
  // again shows that nothing was reloaded.
  const auto with_history = [&] {
    window.histories.set({{"a.wav", EditHistory{}}});
    window.current_split.set(0);
  };
  with_history();

  write_as_another(folder.path(), [](Cutlist& c) { c.entry("a.wav").head.title = "After"; });
  host.advance(1500ms);
  EXPECT_EQ(window.cutlist.peek().recordings.at("a.wav").head.title, "After");
  EXPECT_TRUE(window.histories.peek().empty());
  EXPECT_EQ(window.current_split.peek(), std::nullopt);
  // The stamp of the file just read is kept, so the next look can tell whether it has changed
  // since.
  EXPECT_EQ(window.cutlist_mtime.peek().stamp, file_stamp(folder / kCutlistFileName));

  // The same content again: nothing reloads.
  with_history();
  // The save replaces the file without changing what it says, so only a comparison of the contents
  // can tell that there is nothing to take.
  write_as_another(folder.path(), [](Cutlist&) {});
  host.advance(1500ms);
  EXPECT_EQ(window.histories.peek().size(), 1u);
  EXPECT_EQ(window.current_split.peek(), 0u);

  // The folder is listed again all the same: a new recording shows, the
  // current one selected afresh, the histories kept.
  testing::tone_wav(folder / "b.wav", 0.5, 1, kRate);
  write_as_another(folder.path(), [](Cutlist&) {});
  host.advance(1500ms);
  EXPECT_EQ(window.files.peek(), (std::vector<Path>{folder / "a.wav", folder / "b.wav"}));
  EXPECT_EQ(current_path(window), folder / "a.wav");
  EXPECT_EQ(window.histories.peek().size(), 1u);

  // Content that cannot be read is passed over until the file changes again.
  const Cutlist kept = window.cutlist.peek();
  // The text breaks off in the middle, as a half-written file would. Its stamp is remembered all
  // the same, so it is not read again until the file changes.
  testing::write_text(folder / kCutlistFileName, "{\"version\": 1, \"recordings\": [");
  host.advance(1500ms);
  EXPECT_EQ(window.cutlist.peek(), kept);
  EXPECT_EQ(window.cutlist_mtime.peek().stamp, file_stamp(folder / kCutlistFileName));

  // Without a current recording the list stays as it is.
  window.selected.set(std::nullopt);
  testing::tone_wav(folder / "c.wav", 0.5, 1, kRate);
  Cutlist theirs = kept;
  // The added entry makes the content differ, so this one is taken.
  theirs.entry("c.wav");
  ASSERT_TRUE(theirs.save(folder.path()));
  host.advance(1500ms);
  EXPECT_TRUE(window.cutlist.peek().recordings.count("c.wav"));
  // "c.wav" is in the folder and in the cut list, but the list of files still has the two from
  // before.
  EXPECT_EQ(window.files.peek().size(), 2u);
}

TEST_F(Tick, TheLoopPassesSixteenMillisecondsAfterEachPass) {
  App window = app();
  host.runtime().with([&] { ui::spawn(ui_tick_loop(window)); });
  // The error serves as a probe: the pass that first sees it stamps the time, which shows when
  // that pass ran.
  window.error.set("shown");
  host.advance(15ms);
  EXPECT_EQ(window.error_since.peek(), std::nullopt);
  host.advance(1ms);
  ASSERT_TRUE(window.error_since.peek());
  // The stamp is the host clock's time at that very pass.
  EXPECT_EQ(*window.error_since.peek(), host.clock().now());
  window.error.set(std::nullopt);
  // The same 16 ms hold for the next pass, which finds the error gone and clears the stamp.
  host.advance(15ms);
  EXPECT_TRUE(window.error_since.peek());
  host.advance(1ms);
  EXPECT_EQ(window.error_since.peek(), std::nullopt);
}

}  // namespace
}  // namespace sonivera
