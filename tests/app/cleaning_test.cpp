/*
 * Checks how a recording is written again without its cut parts: the choice of a free name, the
 * frames of the copy, the progress and outcome sent over a channel, and what the window does with
 * them. In the window tests start_apply_cuts leaves a job in `cleaning`, passes of the tick take
 * the worker's events, and a finished job enters the copy in its folder's cut list and makes it
 * current if that folder is still open. Undo then removes the copy, unless another writer has
 * edited its entry or the file cannot be removed. Copies are decoded with ffmpeg and the cut list
 * is read back from disk, so the checks do not rest on the app's state alone.
 */
#include "app/cleaning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "app/opening.h"
#include "app/state.h"
#include "app/views/background/ui_tick.h"
#include "core/cutlist_lock.h"
#include "core/recording_files.h"
#include "support/command.h"
#include "support/env_var.h"
#include "support/eventually.h"
#include "support/permission_override.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/wav_fixture.h"
#include "ui/test_host.h"

namespace sonivera {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::EnvVar;
using testing::eventually;
using testing::TempDir;

// The folder's entries by name, in order.
std::vector<std::string> names_in(const fs::path& folder) {
  // The iterator's order is unspecified, hence the sort. Hidden entries and folders are listed
  // too, so anything left beside a copy shows up in a comparison.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CleanedName, TakesTheFirstNameWhereNothingIsYet) {
  struct Case {
    const char* recording;
    std::vector<std::string> present;  // files (or, with "->", dangling links) already there
    const char* copy;
  };
  // Numbering starts at 2 and takes the first gap: with only "(cleaned 2)" present the plain name
  // is still free. The extension is that of the copy, .wav for sound and .mp4 for video, so a file
  // with the other extension does not count as taken. Only the last dot ends the stem, as
  // "live.take" shows.
  const std::vector<Case> cases = {
      {"Interview.mp3", {}, "Interview (cleaned).wav"},
      {"Interview.mp3", {"Interview (cleaned).wav"}, "Interview (cleaned 2).wav"},
      {"Interview.mp3", {"Interview (cleaned).wav", "Interview (cleaned 2).wav"}, "Interview (cleaned 3).wav"},
      {"Interview.mp3", {"Interview (cleaned 2).wav"}, "Interview (cleaned).wav"},
      {"Interview.mp3", {"Interview (cleaned).wav->gone"}, "Interview (cleaned 2).wav"},
      {"Interview.mp3", {"Interview (cleaned).mp4"}, "Interview (cleaned).wav"},
      {"Gig.MOV", {"Gig (cleaned).wav"}, "Gig (cleaned).mp4"},
      {"Gig.m4v", {"Gig (cleaned).mp4"}, "Gig (cleaned 2).mp4"},
      {"live.take.wav", {}, "live.take (cleaned).wav"},
  };
  for (const Case& c : cases) {
    // Each row gets a folder of its own, so names from one row cannot take a place in the next.
    TempDir dir;
    for (const std::string& name : c.present) {
      if (const size_t arrow = name.find("->"); arrow != std::string::npos) {
        // The link's target is never created. A check that follows links would call the name free,
        // so the choice has to notice the link itself.
        fs::create_symlink(dir / name.substr(arrow + 2), dir / name.substr(0, arrow));
      } else {
        testing::write_text(dir / name, "taken");
      }
    }
    EXPECT_EQ(cleaned_name(dir / c.recording), dir / c.copy) << c.recording << " with " << c.present.size();
  }
}

TEST(WriteCleanedCopy, AWavCopyHoldsExactlyTheKeptFramesAndNothingIsLeftBeside) {
  TempDir dir;
  const fs::path source = testing::tone_wav(dir / "take.wav", 1.0, 2, 8000);
  // 2,000 and 3,000 frames are kept, so the copy has 5,000 frames, or 10,000 samples in two
  // channels.
  const std::vector<FrameRange> keep = {{100, 2100}, {5000, 8000}};
  std::vector<float> progress;
  auto copy = write_cleaned_copy(source, Scan{}, keep, dir / "take (cleaned).wav", std::nullopt,
                                 [&](float f) { progress.push_back(f); });
  ASSERT_TRUE(copy) << copy.error().text();
  EXPECT_EQ(*copy, (CleanedCopy{dir / "take (cleaned).wav", 0}));
  const auto original = testing::ffmpeg_decode_f32(source.string());
  const auto written = testing::ffmpeg_decode_f32(copy->path.string());
  ASSERT_TRUE(original && written);
  // Both files go through the same decoder and are compared exactly: one frame too many at a
  // joint, or any change of a sample, fails here.
  EXPECT_EQ(*written, testing::kept_samples(*original, keep, 2));
  ASSERT_FALSE(progress.empty());
  EXPECT_FLOAT_EQ(progress.back(), 1.0f);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"take (cleaned).wav", "take.wav"}));
}

TEST(WriteCleanedCopy, ANameTakenWhileTheCopyWasWrittenIsNeverReplaced) {
  TempDir dir;
  const fs::path source = testing::tone_wav(dir / "take.wav", 0.5, 1, 8000);
  // The window's Apply cuts chose the same name and finished first.
  const fs::path chosen = cleaned_name(source);
  testing::write_text(chosen, "the other copy");
  // The writer moves on to the next free name, so a caller must use the path in the result and not
  // the one it asked for. An empty progress callback is allowed.
  auto copy = write_cleaned_copy(source, Scan{}, std::vector<FrameRange>{{0, 1000}}, chosen, std::nullopt, {});
  ASSERT_TRUE(copy) << copy.error().text();
  EXPECT_EQ(copy->path, dir / "take (cleaned 2).wav");
  EXPECT_EQ(testing::read_text(chosen), "the other copy");
  const auto written = testing::ffmpeg_decode_f32(copy->path.string());
  ASSERT_TRUE(written);
  EXPECT_EQ(written->size(), 1000u);
}

TEST(WriteCleanedCopy, AFailureLeavesNoFileBehind) {
  TempDir dir;
  testing::write_text(dir / "take.wav", "not a wav");
  auto copy = write_cleaned_copy(dir / "take.wav", Scan{}, std::vector<FrameRange>{{0, 1000}},
                                 dir / "take (cleaned).wav", std::nullopt, {});
  ASSERT_FALSE(copy);
  EXPECT_FALSE(copy.error().text().empty());
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"take.wav"}));

  const fs::path locked = dir / "locked";
  fs::create_directories(locked);
  const fs::path source = testing::tone_wav(locked / "take.wav", 0.5, 1, 8000);
  // The folder can still be listed and entered, but nothing can be created in it.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  // Permission bits do not stop a privileged user, hence the guard around the call. The lambda
  // ends the guard before the permissions are put back.
  auto refused = [&] {
    testing::NoPermissionOverride as_a_user;
    return write_cleaned_copy(source, Scan{}, std::vector<FrameRange>{{0, 1000}}, cleaned_name(source),
                              std::nullopt, {});
  }();
  // Restored before the first ASSERT, which returns at once on failure and would leave a folder
  // whose contents cannot be deleted.
  fs::permissions(locked, fs::perms::owner_all);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "Could not create a folder in " + locked.string() + ": Permission denied (os error 13)");
}

// A fraction is sent only when it is at least 0.01 above the last one sent. After 0.5 this drops
// 0.3, which goes back, and 0.505, which is only 0.005 further, but lets 0.52 through; the second
// 1.0 adds nothing. NaN fails every comparison and must not get out or spoil the steps after it.
TEST(ReportProgress, SendsStepsOfAtLeastAHundredthAndNeverGoesBack) {
  auto [events, receiver] = make_channel<CleanEvent>();
  // Kept by the caller and updated by report_progress, so one job needs one variable for all its
  // calls.
  float last_sent = 0;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float f : {0.005f, 0.01f, 0.015f, 0.02f, 0.5f, 0.3f, nan, 0.505f, 0.52f, 1.0f, 1.0f})
    report_progress(events, last_sent, f);
  std::vector<float> sent;
  while (auto event = receiver.try_recv()) sent.push_back(std::get<clean_event::Progress>(*event).fraction);
  EXPECT_EQ(sent, (std::vector<float>{0.01f, 0.02f, 0.5f, 0.52f, 1.0f}));
}

TEST(CleaningThreadMain, SendsWhereTheCopyLandedOrWhyItFailed) {
  TempDir dir;
  const fs::path source = testing::tone_wav(dir / "take.wav", 1.0, 1, 8000);
  auto scan = std::make_shared<const Scan>();
  // The name the job was given is taken while the worker writes.
  testing::write_text(dir / "take (cleaned).wav", "the agent's copy");
  auto [events, receiver] = make_channel<CleanEvent>();
  // Runs on this thread, so all events are in the channel when it returns. The work takes a copy
  // of the sender; the test's own stays open for the second call.
  cleaning_thread_main(CleaningWork{events, source, {{0, 4000}, {6000, 8000}}, dir / "take (cleaned).wav", scan, {}});
  std::vector<CleanEvent> got;
  while (auto event = receiver.try_recv()) got.push_back(*std::move(event));
  ASSERT_FALSE(got.empty());
  // The outcome is the last event and progress comes before it. Done carries the path really
  // written, here not the one the job was given.
  const auto* done = std::get_if<clean_event::Done>(&got.back());
  ASSERT_TRUE(done);
  EXPECT_EQ(done->copy, dir / "take (cleaned 2).wav");
  EXPECT_EQ(done->offset, 0u);
  EXPECT_TRUE(std::holds_alternative<clean_event::Progress>(got.front()));
  EXPECT_EQ(testing::read_text(dir / "take (cleaned).wav"), "the agent's copy");

  cleaning_thread_main(CleaningWork{events, dir / "gone.wav", {{0, 4000}}, dir / "gone (cleaned).wav", scan, {}});
  // A source that cannot be opened fails before any progress, so Failed is the first event.
  auto failed = receiver.try_recv();
  ASSERT_TRUE(failed && std::holds_alternative<clean_event::Failed>(*failed));
  const std::string message = std::get<clean_event::Failed>(*failed).message;
  // rfind with position 0 looks only at the beginning, so this asks whether the message starts
  // with the prefix.
  EXPECT_EQ(message.rfind("Could not apply the cuts: ", 0), 0u) << message;
  EXPECT_NE(message.find("gone.wav"), std::string::npos) << message;
}

constexpr uint32_t kRate = 8000;

// A window's App on a null output device with the real player and scanner
// threads, the folder's one recording "take.wav" of 3 s current and ready:
// tracks "One" and "Two" split at 2 s in the silence from 1.5 s to 2.5 s, cut.
struct WindowApplyCuts : ::testing::Test {
  // Members are built in this order: the variable is set before the app is created, and take.wav
  // is written before SetUp opens the folder.
  TempDir config;
  EnvVar roaming{"XDG_CONFIG_HOME", config.path().c_str()};
  TempDir folder;
  ui::TestHost host;
  App app = App::create(testing::null_output_workers(testing::direct_scans()));
  fs::path take = testing::tone_wav(folder / "take.wav", 3.0, 1, kRate);

  void SetUp() override {
    ASSERT_TRUE(testing::open_for_test(app, folder.path(), {"take.wav"}));
    testing::mark_ready(app, take);
    app.cutlist.update([](Cutlist& cutlist) { cutlist.recordings["take.wav"] = cut_edit(); });
  }

  // In frames: the split is at 16,000, inside the cut silence from 12,000 to 20,000. Of the 24,000
  // frames, track "One" keeps 0 to 12,000 and track "Two" 20,000 to 24,000.
  static RecordingEdit cut_edit() {
    RecordingEdit edit;
    edit.detected = edit.silences_detected = true;
    edit.head.title = "One";
    edit.splits = {Split{2 * kRate, SplitState::Confirmed, std::nullopt, {"Two"}}};
    edit.silences = {Silence{3 * kRate / 2, 5 * kRate / 2, false}};
    return edit;
  }

  // The host's time moves before the tick runs. Tests that wait for saving or reloading pass a
  // larger step, so that such timed work falls due.
  void pass(ui::Duration after = 16ms) {
    host.advance(after);
    poll_workers(app);
  }

  // Passes of the tick until the Apply cuts has ended.
  void finish() {
    // A failing ASSERT leaves only this function, not the test that called it. The job may also
    // have ended with an error, so callers check the outcome themselves.
    ASSERT_TRUE(eventually([&] {
      pass();
      return !app.cleaning.peek();
    }));
  }

  // Reads the file and not app.cutlist, which shows what was really saved. A failed load is
  // reported and gives an empty cut list, as ASSERT cannot be used in a function that returns a
  // value.
  Cutlist on_disk() const {
    auto cutlist = Cutlist::load(folder.path());
    EXPECT_TRUE(cutlist) << cutlist.error().text();
    return cutlist ? *cutlist : Cutlist{};
  }
};

TEST_F(WindowApplyCuts, TheCopyHoldsTheKeptFramesAndBecomesCurrentWithItsTracks) {
  EXPECT_TRUE(has_cuts(app));
  start_apply_cuts(app);
  ASSERT_TRUE(app.cleaning.peek());
  // The cuts are still there, but a running job makes has_cuts false, so a second one is not
  // offered.
  EXPECT_FALSE(has_cuts(app)) << "one runs already";
  EXPECT_EQ(app.cleaning.peek()->copy, folder / "take (cleaned).wav");
  finish();
  EXPECT_EQ(app.error.peek(), std::nullopt);

  const fs::path copy = folder / "take (cleaned).wav";
  const auto original = testing::ffmpeg_decode_f32(take.string());
  const auto written = testing::ffmpeg_decode_f32(copy.string());
  ASSERT_TRUE(original && written);
  // 12,000 and 4,000 frames, so the copy lasts 2 s.
  const std::vector<FrameRange> kept = {{0, 3 * kRate / 2}, {5 * kRate / 2, 3 * kRate}};
  EXPECT_EQ(*written, testing::kept_samples(*original, kept, 1));

  EXPECT_EQ(current_path(app), copy);
  const RecordingEdit entered = on_disk().recordings.at("take (cleaned).wav");
  EXPECT_EQ(entered.head.title, "One");
  ASSERT_EQ(entered.splits.size(), 1u);
  // The split at 16,000 lay inside the removed silence, so in the copy it falls on the joint at
  // frame 12,000.
  EXPECT_EQ(entered.splits[0].at, 3 * kRate / 2) << "where the first track's kept part ends";
  EXPECT_EQ(entered.splits[0].state, SplitState::Confirmed);
  EXPECT_EQ(entered.splits[0].track.title, "Two");
  ASSERT_TRUE(app.last_cleaned.peek());
  EXPECT_EQ(app.last_cleaned.peek()->source, take);

  // Another Apply cuts of the source while the first copy is there.
  const auto& files = app.files.peek();
  // The finished copy is current now, so the source has to be selected again before it can be cut
  // once more.
  select_recording(app, static_cast<size_t>(std::find(files.begin(), files.end(), take) - files.begin()));
  ASSERT_EQ(current_path(app), take);
  start_apply_cuts(app);
  finish();
  EXPECT_EQ(current_path(app), folder / "take (cleaned 2).wav");
  EXPECT_TRUE(on_disk().recordings.count("take (cleaned 2).wav"));
}

TEST_F(WindowApplyCuts, NothingToWriteIsSaidInItsOrder) {
  struct Case {
    const char* name;
    bool drop_both;
    bool keep_silence;
    std::optional<std::string> message;
  };
  // The first row has both reasons to refuse or go on, and the message about the tracks must win
  // over the cut silence.
  const std::vector<Case> cases = {
      {"every track left out, silence cut too", true, false, "Every track is left out: there is nothing to keep."},
      {"every track left out", true, true, "Every track is left out: there is nothing to keep."},
      {"nothing cut", false, true, "Nothing is cut in this recording yet."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app.error.set(std::nullopt);
    app.cutlist.update([&](Cutlist& cutlist) {
      // Each row starts from a fresh edit, which replaces what the row before changed.
      RecordingEdit& edit = cutlist.recordings["take.wav"] = cut_edit();
      edit.head.drop = edit.splits[0].track.drop = c.drop_both;
      edit.silences[0].keep = c.keep_silence;
    });
    // has_cuts also holds when every track is left out. start_apply_cuts then refuses with a
    // message, so the user is told why nothing is written.
    EXPECT_EQ(has_cuts(app), c.drop_both || !c.keep_silence) << "something is cut";
    start_apply_cuts(app);
    EXPECT_EQ(app.error.peek(), c.message);
    EXPECT_FALSE(app.cleaning.peek());
  }
  // No entry, or no analysis yet: nothing at all.
  app.error.set(std::nullopt);
  // Without an entry there is no message either, unlike the rows above.
  app.cutlist.update([](Cutlist& cutlist) { cutlist.recordings.clear(); });
  start_apply_cuts(app);
  EXPECT_FALSE(app.cleaning.peek());
  EXPECT_EQ(app.error.peek(), std::nullopt);
  EXPECT_FALSE(has_cuts(app));
}

TEST_F(WindowApplyCuts, AWorkerThatEndsWithoutItsLastWordClearsTheJob) {
  std::optional<Sender<CleanEvent>> events;
  {
    // The block leaves `events` as the one sender; resetting it then looks to the app like a
    // worker that has ended.
    auto [sender, receiver] = make_channel<CleanEvent>();
    events = std::move(sender);
    app.cleaning.set(CleanJob{std::move(receiver), take, folder / "take (cleaned).wav", {}, 0});
  }
  // Progress alone keeps the job alive and only moves its fraction.
  events->send(clean_event::Progress{0.5f});
  pass();
  ASSERT_TRUE(app.cleaning.peek());
  EXPECT_EQ(app.cleaning.peek()->progress, 0.5f);
  // The channel closes with neither Done nor Failed in it. Without a check for this the job would
  // stay for good and block the next one.
  events.reset();
  pass();
  EXPECT_FALSE(app.cleaning.peek());
  EXPECT_EQ(app.error.peek(), "Could not apply the cuts: the worker stopped");
}

TEST_F(WindowApplyCuts, ACopyFinishedAfterItsFolderWasLeftIsEnteredThereOnly) {
  auto [events, receiver] = make_channel<CleanEvent>();
  // The copy is made by hand and the job set directly, so the test decides that Done arrives only
  // after the folder was changed.
  const fs::path copy = testing::tone_wav(folder / "take (cleaned).wav", 1.0, 1, kRate);
  RecordingEdit planned = cut_edit();
  app.cleaning.set(CleanJob{std::move(receiver), take, copy, planned, 0});
  app.dirty_since.set(ui::now());
  // Writes the first folder's cut list before the folder is left; the last check finds its
  // "take.wav" entry there again.
  save_cutlist(app);

  TempDir other;
  // The same file name in the other folder: matching the copy by name alone would enter it in the
  // wrong cut list.
  const fs::path elsewhere = testing::tone_wav(other / "take (cleaned).wav", 1.0, 1, kRate);
  ASSERT_TRUE(testing::open_for_test(app, other.path(), {"take (cleaned).wav"}));
  // Done's offset is added to the planned splits: 16,000 + 100 = 16,100 in the saved entry.
  events.send(clean_event::Done{100, copy});
  pass();
  EXPECT_FALSE(app.cleaning.peek());
  EXPECT_EQ(app.error.peek(), std::nullopt);
  EXPECT_FALSE(app.cutlist.peek().recordings.count("take (cleaned).wav")) << "not this folder's recording";
  EXPECT_EQ(current_path(app), elsewhere);
  EXPECT_FALSE(app.last_cleaned.peek());
  const Cutlist own = on_disk();
  ASSERT_TRUE(own.recordings.count("take (cleaned).wav"));
  EXPECT_EQ(own.recordings.at("take (cleaned).wav").splits[0].at, 2 * kRate + 100);
  EXPECT_TRUE(own.recordings.count("take.wav")) << "the folder's other entries stay";
}

TEST_F(WindowApplyCuts, UndoRightAfterRemovesTheCopyAndEverythingKnownOfIt) {
  start_apply_cuts(app);
  finish();
  const fs::path copy = folder / "take (cleaned).wav";
  ASSERT_EQ(current_path(app), copy);
  // Scan and loudness arrive later than the copy. Undo must have something to remove, or the
  // checks for their absence would prove nothing.
  ASSERT_TRUE(eventually([&] {
    pass();
    return app.scans.peek().count(copy) && app.loudness.peek().count(copy);
  }));
  // Looking the name up with [] creates an empty history, so that undo has one to remove.
  app.histories.update([&](auto& histories) { histories["take (cleaned).wav"]; });

  undo(app);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(current_path(app), take);
  EXPECT_FALSE(app.cutlist.peek().recordings.count("take (cleaned).wav"));
  EXPECT_FALSE(on_disk().recordings.count("take (cleaned).wav"));
  EXPECT_FALSE(app.histories.peek().count("take (cleaned).wav"));
  EXPECT_FALSE(app.scans.peek().count(copy));
  EXPECT_FALSE(app.loudness.peek().count(copy));
  EXPECT_FALSE(app.last_cleaned.peek());
  EXPECT_EQ(app.files.peek(), std::vector<fs::path>{take});
}

TEST_F(WindowApplyCuts, UndoKeepsACopyThatAnotherWriterEditedEvenAfterAReload) {
  start_apply_cuts(app);
  finish();
  const fs::path copy = folder / "take (cleaned).wav";
  ASSERT_EQ(current_path(app), copy);
  // The copy's scan ends on the scanner's thread and may save the window's
  // cut list then: the other writer writes only once the window is idle.
  ASSERT_TRUE(eventually([&] {
    // Idle means that the scan has an end result and no change waits to be saved. The larger steps
    // let a pending save fall due.
    pass(500ms);
    const auto& scans = app.scans.peek();
    const auto found = scans.find(copy);
    return found != scans.end() && !std::holds_alternative<scan_state::Analysing>(found->second) &&
           !app.dirty_since.peek();
  }));
  {
    // The lock is held from loading to saving, so no other writer's change can be lost in between,
    // and is released with the block before the window runs again.
    auto lock = lock_cutlist(folder.path());
    ASSERT_TRUE(lock) << lock.error().text();
    Cutlist cutlist = on_disk();
    // The second split makes the entry differ from the one the window wrote for the copy.
    cutlist.recordings.at("take (cleaned).wav").splits.push_back(Split{2 * kRate, SplitState::Confirmed, {}, {}});
    ASSERT_TRUE(cutlist.save(folder.path()));
  }
  // The window takes the other writer's cut list, and with it empty undo stacks.
  ASSERT_TRUE(eventually([&] {
    // The window is given time to notice the changed file; two splits show that it has loaded it.
    pass(1100ms);
    return app.cutlist.peek().recordings.at("take (cleaned).wav").splits.size() == 2;
  }));
  // The edit in the copy's entry is enough to keep the file, without an error, and last_cleaned
  // stays too.
  undo(app);
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_EQ(current_path(app), copy);
  EXPECT_TRUE(app.last_cleaned.peek());
  EXPECT_EQ(app.error.peek(), std::nullopt);
}

TEST_F(WindowApplyCuts, ACopyThatCannotBeRemovedStaysCurrent) {
  start_apply_cuts(app);
  finish();
  const fs::path copy = folder / "take (cleaned).wav";
  ASSERT_EQ(current_path(app), copy);
  // Removing a file needs write permission on its folder, not on the file, so this is what makes
  // the removal fail.
  fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
  {
    // The block ends the guard before the permissions are put back below.
    testing::NoPermissionOverride as_a_user;
    undo(app);
  }
  fs::permissions(folder.path(), fs::perms::owner_all);
  // The failed removal is reported and nothing is half undone: the file, its entry, the current
  // recording and last_cleaned all stay as they were.
  EXPECT_EQ(app.error.peek(), "Could not remove take (cleaned).wav: Permission denied (os error 13)");
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_EQ(current_path(app), copy);
  EXPECT_TRUE(app.last_cleaned.peek());
  EXPECT_TRUE(app.cutlist.peek().recordings.count("take (cleaned).wav"));
}

}  // namespace
}  // namespace sonivera
