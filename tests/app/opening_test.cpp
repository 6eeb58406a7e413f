/*
 * Checks how opening, refreshing, selecting and stepping change the app's state, its files on
 * disk, and what reaches the scanner and the player. The tests call these functions directly and
 * read the state back. The scanner works on a thread of its own and records what it was asked in a
 * shared WorkerLog; pause() blocks it while a test fills the queue, and settle() releases it and
 * returns the scans served after a marker. The mutex in the log guards its fields, so tests read
 * them through copy() or under the lock.
 */
#include "app/opening.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/preferences.h"
#include "app/state.h"
#include "app/views/background/ui_tick.h"
#include "audio/loudness.h"
#include "audio/open_source.h"
#include "audio/scan.h"
#include "core/recording_files.h"
#include "platform/audio_output/null_output.h"
#include "support/env_var.h"
#include "support/eventually.h"
#include "support/player_opens.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"
#include "ui/test_host.h"

namespace sonivera {
namespace {

using namespace std::chrono_literals;
using Path = std::filesystem::path;
using testing::EnvVar;
using testing::eventually;
using testing::TempDir;

// What the scanner thread was asked to do. Its work is the real analysis,
// logged; a scan of a file named "hold" waits until released, so a test can
// build the queue while the worker is busy and then see the order it serves.
struct WorkerLog {
  std::mutex mutex;
  std::condition_variable released;
  bool holding = false;
  std::vector<Path> scanned;
  std::vector<Path> measured;

  // The result is a copy made under the lock, so a caller can search it while the worker goes on
  // appending to the original.
  template <class T>
  T copy(const T& field) {
    std::lock_guard lock(mutex);
    return field;
  }
};

// The worker thread holds the log, as it may outlive the test's App.
ScanWork logged_work(std::shared_ptr<WorkerLog> log) {
  return ScanWork{[log](const Path& path, const ProgressFn& progress) -> Result<Scan> {
                    std::unique_lock lock(log->mutex);
                    // Logged before the wait, as pause() takes this entry for the sign that the
                    // worker has reached the held scan.
                    log->scanned.push_back(path);
                    // The wait gives up the mutex, so the test can read the log and clear the flag
                    // meanwhile. Scans of other names pass straight through even while holding is
                    // set.
                    log->released.wait(lock, [&] { return !log->holding || path.filename() != "hold"; });
                    // Released before the analysis, which would otherwise keep the test from
                    // reading the log until the scan is done.
                    lock.unlock();
                    return scan_file(path, progress);
                  },
                  [log](const Path& path, const Scan& scan, const ProgressFn& progress) -> Result<LoudnessMap> {
                    {
                      std::lock_guard lock(log->mutex);
                      log->measured.push_back(path);
                    }
                    return analyze_loudness(path, scan, progress);
                  }};
}

// A window's App on a null output device, with the real scanner thread and
// player thread; a folder of generated recordings and a folder aside for
// the log's own files.
struct Opening : ::testing::Test {
  TempDir config;
  // Sends the configuration, with the remembered last folder, to a temporary place. It has to be
  // set before app is created.
  EnvVar roaming{"XDG_CONFIG_HOME", config.path().c_str()};
  TempDir folder;
  TempDir aside;
  ui::TestHost host;
  std::shared_ptr<platform::NullOutput> output = platform::NullOutput::create();
  std::shared_ptr<WorkerLog> log = std::make_shared<WorkerLog>();
  std::shared_ptr<testing::PlayerOpens> opens = std::make_shared<testing::PlayerOpens>();
  // Declared last because the worker factories use output, log and opens through this: those
  // members are built before app and destroyed after it.
  App app = App::create(AppWorkers{[this] { return Player::create(testing::logging_player(opens, output)); },
                                   [this] { return Scanner(logged_work(log)); }});

  Path wav(const std::string& name) { return testing::tone_wav(folder / name, 0.5, 1, 8000); }

  // Keeps the worker busy until resume(), so what is queued meanwhile is
  // served in the queue's order.
  void pause() {
    {
      std::lock_guard lock(log->mutex);
      log->holding = true;
    }
    // No such file is made. The scan fails once released, which does not matter, as its purpose is
    // to occupy the worker.
    const Path hold = aside / "hold";
    app.scanner.update([&](Scanner& s) { s.request_scan(hold); });
    // Returning before the worker has taken the held scan would let a request made next overtake
    // it, and the order under test would be lost.
    ASSERT_TRUE(eventually([&] {
      auto scanned = log->copy(log->scanned);
      return std::find(scanned.begin(), scanned.end(), hold) != scanned.end();
    }));
  }
  void resume() {
    {
      std::lock_guard lock(log->mutex);
      log->holding = false;
    }
    // The flag is changed under the mutex before this, so the worker cannot miss the change
    // between testing its condition and going to sleep.
    log->released.notify_all();
  }

  // Waits until the scanner has served everything asked of it so far: a
  // marker scanned ahead of the queue is measured only once every queued scan
  // and every measurement asked for before it are done. Returns the scans
  // after the marker's, then forgets the log.
  std::vector<Path> settle() {
    const Path marker = testing::tone_wav(aside / "marker.wav", 0.2, 1, 8000);
    // Entries before this index belong to earlier work and are skipped when the marker is looked
    // for.
    const size_t from = log->copy(log->scanned).size();
    auto measures = [&] {
      auto measured = log->copy(log->measured);
      return std::count(measured.begin(), measured.end(), marker);
    };
    // The measured log is not cleared between calls, so an earlier marker is still in it. Waiting
    // for a higher count, not for presence, keeps a second settle() from returning at once.
    const auto before = measures();
    app.scanner.update([&](Scanner& s) { s.request_scan(marker); });
    // Comes after the marker's request: on a paused worker the marker is then already at the head
    // of the queue when the worker goes on. Scans served before the marker are left out of the
    // result, so tests that expect certain scans here call pause() before queueing them.
    resume();
    EXPECT_TRUE(eventually([&] { return measures() > before; })) << "the scanner never came to the marker";
    std::vector<Path> after;
    {
      std::lock_guard lock(log->mutex);
      bool seen = false;
      for (size_t i = from; i < log->scanned.size(); ++i) {
        if (seen) after.push_back(log->scanned[i]);
        // Updated after the push, so the marker itself stays out of the result.
        seen = seen || log->scanned[i] == marker;
      }
      // Also needed by the next pause(), which would otherwise find the old held entry and return
      // before the worker is blocked. The measurements stay, and a test may still count them after
      // this call.
      log->scanned.clear();
    }
    return after;
  }

  // The recording analysed as the scanner does it, without the scanner.
  void ready(const Path& path) {
    auto scan = scan_file(path, {});
    ASSERT_TRUE(scan) << scan.error().text();
    // With a Ready entry in place before the folder is opened, the app has no reason to ask for a
    // scan and can load the recording at once.
    app.scans.update([&](auto& scans) { scans[path] = scan_state::Ready{std::make_shared<const Scan>(*scan)}; });
  }

  std::vector<std::string> listed() const {
    std::vector<std::string> names;
    for (const auto& path : app.files.peek()) names.push_back(file_name_string(path));
    return names;
  }
  std::optional<std::string> current() const { return current_name(app); }
  Cutlist on_disk(const Path& where) const {
    auto cutlist = Cutlist::load(where);
    EXPECT_TRUE(cutlist) << cutlist.error().text();
    // A failed load is reported above and gives an empty list, so the calling test can go on to
    // its own checks.
    return cutlist ? *cutlist : Cutlist{};
  }
};

TEST_F(Opening, ARecordingOpensWithItsFolderSelectedAndAnythingElseOpensAtTheFirst) {
  for (const char* name : {"b.wav", "A.wav", "c.WAV"}) wav(name);
  testing::write_text(folder / "notes.txt", "not a recording");
  testing::write_text(folder / "._b.wav", "a resource fork");
  struct Case {
    const char* name;
    Path open;
    std::string current;
  };
  // A path that is not a listed recording still names its folder: notes.txt and the missing
  // gone.wav both open the folder they would be in, at the first recording. Neither the text file
  // nor the one starting with a dot appears in the list.
  const std::vector<Case> cases = {
      {"the folder", folder.path(), "A.wav"},
      {"the folder with a trailing slash", folder.path() / "", "A.wav"},
      {"a recording", folder / "c.WAV", "c.WAV"},
      {"a text file of the folder", folder / "notes.txt", "A.wav"},
      {"a file that is gone", folder / "gone.wav", "A.wav"},
      {"the path of a recording spelt with dots", folder / "." / ".." / folder.path().filename() / "b.wav", "b.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a folder without a cutlist, or the entry written by the case before would
    // make the count below 2.
    std::filesystem::remove(folder / kCutlistFileName);
    app.histories.set({{"A.wav", EditHistory{}}});
    open_folder(app, c.open);
    EXPECT_EQ(app.error.peek(), std::nullopt);
    EXPECT_EQ(app.folder.peek(), folder.path());
    EXPECT_EQ(listed(), (std::vector<std::string>{"A.wav", "b.wav", "c.WAV"}));
    EXPECT_EQ(current(), c.current);
    EXPECT_TRUE(app.histories.peek().empty()) << "undo of the folder opened before is gone";
    EXPECT_EQ(read_last_folder(), folder.path());
    // The selection created the entry and wrote it.
    const Cutlist written = on_disk(folder.path());
    ASSERT_EQ(written.recordings.size(), 1u);
    const RecordingEdit& entry = written.recordings.begin()->second;
    EXPECT_EQ(written.recordings.begin()->first, c.current);
    EXPECT_EQ(entry.status, RecordingStatus::InProgress);
    EXPECT_EQ(entry.detect, (DetectParams{-45.0f, 1.5f, 30.0f}));
    // Memory, file and remembered stamp agree after the opening, and no unsaved change is pending.
    EXPECT_EQ(app.cutlist.peek(), written);
    EXPECT_EQ(app.cutlist_mtime.peek().stamp, file_stamp(folder / kCutlistFileName));
    EXPECT_EQ(app.dirty_since.peek(), std::nullopt);
    app.selected.set(std::nullopt);  // so the next case selects afresh
  }
}

TEST_F(Opening, ARelativePathIsRememberedAsTheFolderItNamesNow) {
  wav("a.wav");
  const Path before = std::filesystem::current_path();
  // The working folder belongs to the whole process, so it is put back right after the call and
  // before any check. The relative path then no longer leads to the folder, and a remembered
  // relative one would fail the comparison.
  std::filesystem::current_path(folder.path().parent_path());
  open_folder(app, folder.path().filename() / "a.wav");
  std::filesystem::current_path(before);
  EXPECT_EQ(app.folder.peek(), folder.path());
  EXPECT_EQ(current(), "a.wav");
  EXPECT_EQ(testing::read_text(*last_folder_path()), folder.path().string())
      << "the agent reads it from a working folder of its own";
}

TEST_F(Opening, AFolderThatCannotBeReadChangesNothingElse) {
  wav("a.wav");
  open_folder(app, folder.path());
  ASSERT_EQ(current(), "a.wav");
  // Gives the open folder something to undo, so a failed opening that cleared the histories would
  // be noticed.
  app.histories.set({{"a.wav", EditHistory{}}});

  TempDir damaged;
  testing::tone_wav(damaged / "x.wav", 0.5, 1, 8000);
  // Cut off in the middle of the array, so it cannot be parsed, while the folder itself and its
  // recording are readable.
  testing::write_text(damaged / kCutlistFileName, "{\"version\": 1, \"recordings\": [");
  const Path missing = folder / "no such folder";
  struct Case {
    const char* name;
    Path open;
    std::string message;
  };
  // The expected messages take their last part from the same loaders the app depends on, so they
  // follow the system's wording. Both name the folder, though the path opened was a recording
  // inside it.
  const std::vector<Case> cases = {
      {"a corrupt cut list", damaged / "x.wav",
       "Could not read the cutlist in " + damaged.path().string() + ": " +
           Cutlist::load(damaged.path()).error().text()},
      {"a folder that is not there", missing / "x.wav",
       "Could not read " + missing.string() + ": " + list_recording_files(missing).error().text()},
  };
  // Taken once for both cases: the second also has to find the state from before the first
  // failure.
  const Cutlist cutlist = app.cutlist.peek();
  const CutlistOnDisk seen = app.cutlist_mtime.peek();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_folder(app, c.open);
    EXPECT_EQ(app.error.peek(), c.message);
    EXPECT_EQ(app.folder.peek(), folder.path());
    EXPECT_EQ(listed(), std::vector<std::string>{"a.wav"});
    EXPECT_EQ(current(), "a.wav");
    EXPECT_EQ(app.cutlist.peek(), cutlist);
    EXPECT_EQ(app.cutlist_mtime.peek(), seen);
    EXPECT_EQ(app.histories.peek().size(), 1u);
    EXPECT_EQ(read_last_folder(), folder.path());
  }
}

TEST_F(Opening, AFolderWithoutRecordingsLeavesNothingCurrent) {
  const Path take = wav("a.wav");
  ready(take);
  open_folder(app, folder.path());
  // The recording must really be loaded first, or the later check that the player lets go would
  // pass without testing anything.
  ASSERT_TRUE(eventually([&] { return app.player.peek().is_loaded(); }));
  app.playhead.set(500);
  app.view.set({.start = 100, .span = 30.0});

  TempDir empty;
  Cutlist theirs;
  // An entry for a recording that is not in the folder. Opening must keep it as loaded, not drop
  // it for having no file.
  theirs.entry("elsewhere.wav").status = RecordingStatus::Done;
  ASSERT_TRUE(theirs.save(empty.path()));
  open_folder(app, empty.path());
  EXPECT_EQ(app.folder.peek(), empty.path());
  EXPECT_TRUE(app.files.peek().empty());
  EXPECT_EQ(app.selected.peek(), std::nullopt);
  EXPECT_EQ(app.cutlist.peek(), theirs);
  EXPECT_EQ(read_last_folder(), empty.path());
  EXPECT_TRUE(eventually([&] { return !app.player.peek().is_loaded(); })) << "the player lets go of the recording";
  // With nothing selected, no recording starts afresh, so the playhead and the view keep the
  // values set above.
  EXPECT_EQ(app.playhead.peek(), 500u);
  EXPECT_EQ(app.view.peek(), (ViewWindow{.start = 100, .span = 30.0}));
}

TEST_F(Opening, SelectingTheCurrentRecordingAgainDoesNothingWhileARefreshReloadsIt) {
  const Path take = wav("a.wav");
  wav("b.wav");
  ready(take);
  open_folder(app, take);
  // The player opens files on its own thread. Waiting for the first open makes the count of 2
  // further down belong to the refresh.
  ASSERT_TRUE(eventually([&] { return opens->count() == 1; }));
  const auto written = file_stamp(folder / kCutlistFileName);
  // Each of these is state a fresh selection would reset, so a selection that wrongly ran again
  // would show.
  app.playhead.set(777);
  app.view.set({.start = 300, .span = 8.0});
  app.current_split.set(2);
  app.renaming.set(true);
  app.paste_text.set("1. Intro");

  select_recording(app, 0);
  EXPECT_EQ(file_stamp(folder / kCutlistFileName), written) << "nothing written";
  EXPECT_EQ(app.playhead.peek(), 777u);
  EXPECT_EQ(app.current_split.peek(), 2u);

  // Names the same recording but goes through a full selection: playhead and view go to the start,
  // the split, renaming and pasted text are dropped, the file is saved and the player opens it
  // again.
  refresh_folder(app, take);
  EXPECT_EQ(current(), "a.wav");
  EXPECT_EQ(app.playhead.peek(), 0u);
  EXPECT_EQ(app.view.peek(), (ViewWindow{.start = 0, .span = 8.0})) << "the span is kept";
  EXPECT_EQ(app.current_split.peek(), std::nullopt);
  EXPECT_FALSE(app.renaming.peek());
  EXPECT_EQ(app.paste_text.peek(), std::nullopt);
  EXPECT_NE(file_stamp(folder / kCutlistFileName), written) << "the selection saved";
  EXPECT_TRUE(eventually([&] { return opens->count() == 2 && app.player.peek().is_loaded(); }));

  // A recording that went away: the first is selected.
  std::filesystem::remove(take);
  refresh_folder(app, take);
  EXPECT_EQ(listed(), std::vector<std::string>{"b.wav"});
  EXPECT_EQ(current(), "b.wav");
}

TEST_F(Opening, ANewRecordingGetsItsEntryAndIsScannedFirstThenTheRestInListOrder) {
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) wav(name);
  // Holds the worker before the folder is opened, so the whole queue is built before any of it is
  // served.
  pause();
  open_folder(app, folder / "c.wav");
  const Cutlist written = on_disk(folder.path());
  ASSERT_TRUE(written.recordings.count("c.wav"));
  // A new entry is the default one apart from its status, so comparing whole entries also catches
  // a field set by accident.
  RecordingEdit expected;
  expected.status = RecordingStatus::InProgress;
  EXPECT_EQ(written.recordings.at("c.wav"), expected);
  // The selected c.wav moves to the front and the others keep their order: c, a, b rather than a,
  // b, c.
  EXPECT_EQ(settle(), (std::vector<Path>{folder / "c.wav", folder / "a.wav", folder / "b.wav"}));
}

TEST_F(Opening, AFailedRecordingIsNotScannedAgainUntilItsFolderIsListedAgain) {
  testing::write_text(folder / "broken.wav", "RIFF and nothing after");
  const Path good = wav("good.wav");
  open_folder(app, folder.path());
  settle();
  // Results wait on the scanner's side until they are polled; settle() alone would leave app.scans
  // without them.
  poll_workers(app);  // the scanner's events
  ASSERT_TRUE(std::holds_alternative<scan_state::Failed>(app.scans.peek().at(folder / "broken.wav")));
  ASSERT_TRUE(std::holds_alternative<scan_state::Ready>(app.scans.peek().at(good)));

  // Index 0 is already selected and choosing it again would do nothing, so the test goes to
  // good.wav first and then returns.
  select_recording(app, 1);
  select_recording(app, 0);
  EXPECT_EQ(current(), "broken.wav");
  EXPECT_EQ(settle(), std::vector<Path>{}) << "no new scan of a failed recording";

  // The analyses of a folder left stay; the failed one is queued again when
  // its folder is listed again, the ready one is not.
  TempDir other;
  open_folder(app, other.path());
  EXPECT_TRUE(app.scans.peek().count(good) && app.scans.peek().count(folder / "broken.wav"));
  // Blocks the worker before the folder is listed again, so the renewed scan is served after the
  // marker and shows up in settle().
  pause();
  open_folder(app, folder.path());
  EXPECT_EQ(settle(), std::vector<Path>{folder / "broken.wav"});
  pause();
  // A refresh lists the folder as well, so the failed recording gets another try even though
  // good.wav is the one selected.
  refresh_folder(app, good);
  EXPECT_EQ(settle(), std::vector<Path>{folder / "broken.wav"});
}

TEST_F(Opening, AReadyRecordingIsLoadedAndMeasuredOnlyWithoutALoudnessMap) {
  const Path a = wav("a.wav");
  const Path b = wav("b.wav");
  ready(a);
  ready(b);
  // An empty map is enough: what decides is that an entry for b.wav exists, not what it holds.
  app.loudness.update([&](auto& maps) { maps[b] = std::make_shared<const LoudnessMap>(); });
  open_folder(app, folder.path());
  select_recording(app, 1);
  EXPECT_EQ(settle(), std::vector<Path>{}) << "both are ready: nothing to scan";
  const auto measured = log->copy(log->measured);
  // settle() returns after the measurements asked for before it, so these counts are final. The
  // scanner was asked to measure a.wav once and b.wav not at all.
  EXPECT_EQ(std::count(measured.begin(), measured.end(), a), 1);
  EXPECT_EQ(std::count(measured.begin(), measured.end(), b), 0);
  ASSERT_TRUE(eventually([&] { return opens->count() == 2; }));
  // The missing measurement does not keep b.wav from being loaded: the player opens both, in the
  // order they were selected.
  EXPECT_EQ(opens->paths(), (std::vector<Path>{a, b}));
}

TEST_F(Opening, SteppingMovesTheSelectionWithinTheList) {
  // The paths need not exist, since stepping looks at the list and not at the disk.
  app.files.set({"/m/a.wav", "/m/b.wav", "/m/c.wav"});
  struct Case {
    std::optional<size_t> from;
    int64_t step;
    std::optional<size_t> to;
  };
  // Without a selection either direction goes to the first. Steps past an end stop there, and the
  // extreme values must not overflow. The last case starts beyond the list: 7 - 2 is 5, limited to
  // 2; limiting the 7 before the step would give 0.
  const std::vector<Case> cases = {
      {std::nullopt, 1, 0},      {std::nullopt, -1, 0}, {0, -1, 0},
      {2, 1, 2},                 {1, 1, 2},             {1, -1, 0},
      {1, INT64_MAX, 2},         {1, INT64_MIN, 0},     {7, -2, 2},
  };
  for (const auto& c : cases) {
    app.selected.set(c.from);
    step_recording(app, c.step);
    EXPECT_EQ(app.selected.peek(), c.to) << (c.from ? std::to_string(*c.from) : "none") << " by " << c.step;
  }
  // An empty list has no index to clamp to, so the selection has to stay empty.
  app.files.set({});
  app.selected.set(std::nullopt);
  step_recording(app, 1);
  EXPECT_EQ(app.selected.peek(), std::nullopt);
}

TEST_F(Opening, AFailedSaveOfTheFolderLeftDoesNotStopTheOpening) {
  TempDir gone;
  testing::tone_wav(gone / "a.wav", 0.5, 1, 8000);
  open_folder(app, gone.path());
  app.cutlist.update([](Cutlist& c) { c.entry("a.wav").head.title = "unsaved"; });
  // Marks the edit as unsaved, which makes the next opening try to save it; with the folder
  // removed, that save must fail.
  app.dirty_since.set(ui::now());
  std::filesystem::remove_all(gone.path());

  TempDir empty;
  open_folder(app, empty.path());
  ASSERT_TRUE(app.error.peek());
  // A search backwards from position 0 can match just at the start, so this tests the prefix and
  // leaves the system's own error text open.
  EXPECT_EQ(app.error.peek()->rfind("Could not save the cutlist: ", 0), 0u) << *app.error.peek();
  EXPECT_EQ(app.folder.peek(), empty.path());
  EXPECT_EQ(app.cutlist.peek(), Cutlist{});
  EXPECT_EQ(app.dirty_since.peek(), std::nullopt) << "the new folder's list is what its file holds";
  // The failure belongs to the folder left behind and must not be carried into the record kept for
  // the new one.
  EXPECT_EQ(app.cutlist_mtime.peek().failed_at, std::nullopt);
  // No recording was selected, so no entry was created and nothing had to be written.
  EXPECT_FALSE(std::filesystem::exists(empty / kCutlistFileName));
}

}  // namespace
}  // namespace sonivera
