/*
 * Edits an App's cut list in memory, saves it, and compares the list, the file in a temporary
 * folder, the unsaved mark and the App's record of what was last seen on disk. An edit goes
 * through edit_current_recording, or through the cutlist signal followed by mark_dirty, and
 * save_cutlist then writes it out. Saving also merges: what another writer put in the file since
 * it was opened has to survive unless the window changed the same entry. The last test runs that
 * merge against a second process.
 */
#include "app/cutlist_edit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/state.h"
#include "core/cutlist_lock.h"
#include "support/cutlist_writer.h"
#include "support/stdio_child.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "ui/test_host.h"

namespace sonivera {
namespace {

using namespace std::chrono_literals;
using Path = std::filesystem::path;
using testing::TempDir;

App make_app() { return App::create(testing::null_output_workers(testing::no_scans())); }

// A window with a folder of its own open, "a.wav" current.
struct Window {
  Window() { open(); }
  // ASSERT_TRUE returns from its function, which a constructor does not permit, so the constructor
  // calls this instead. Calling it again opens the same folder anew and takes up what its file
  // then holds.
  void open() { ASSERT_TRUE(testing::open_for_test(app, folder.path(), {"a.wav"})); }

  // The tests unpack a Window as [folder, host, app], so this order is part of its use. It also
  // builds the host before the App and destroys the App first.
  TempDir folder;
  ui::TestHost host;
  App app = make_app();
};

// A locked load, change and save, as the agent does it.
void write_as_other(const Path& folder, const std::function<void(Cutlist&)>& change) {
  auto lock = lock_cutlist(folder);
  ASSERT_TRUE(lock);
  auto cutlist = Cutlist::load(folder);
  ASSERT_TRUE(cutlist) << cutlist.error().text();
  change(*cutlist);
  ASSERT_TRUE(cutlist->save(folder));
}

std::map<std::string, std::string> head_titles(const Cutlist& cutlist) {
  std::map<std::string, std::string> titles;
  for (const auto& [name, edit] : cutlist.recordings) titles[name] = edit.head.title;
  return titles;
}

// The App comes by value, yet callers find the title in their own App: copies share their signals.
void set_title(App app, const std::string& title) {
  edit_current_recording(app, [&](RecordingEdit& e) { e.head.title = title; });
}

// Counts the notifications of the signals it read.
struct NotificationCount final : ui::detail::Observer {
  void mark_dirty() override { ++count; }
  int count = 0;
};

TEST(CutlistEdit, TheEditFrameChangesTheCurrentEntryInOneWriteAndMarksItDirty) {
  ui::TestHost host;
  App app = make_app();
  auto notifications = std::make_shared<NotificationCount>();
  {
    // Reads made while this object lives subscribe the observer. The block ends it, so the checks
    // further down add no subscription.
    ui::detail::Tracking tracking(notifications.get());
    (void)app.cutlist.read();
  }

  bool called = false;
  EXPECT_FALSE(edit_current_recording(app, [&](RecordingEdit&) { called = true; }));
  EXPECT_FALSE(called) << "no current recording";
  EXPECT_EQ(notifications->count, 0);
  EXPECT_EQ(app.dirty_since.peek(), std::nullopt);

  app.files.set({"/music/a.wav"});
  app.selected.set(0);
  host.clock().advance(3s);
  std::optional<RecordingEdit> fresh;
  EXPECT_TRUE(edit_current_recording(app, [&](RecordingEdit& e) {
    fresh = e;
    e.status = RecordingStatus::Done;
  }));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->status, RecordingStatus::Todo) << "a missing entry starts as the default one";
  EXPECT_EQ(fresh->detect, (DetectParams{-45.0f, 1.5f, 30.0f}));
  EXPECT_FALSE(fresh->detected || fresh->silences_detected);
  EXPECT_TRUE(fresh->head.is_default() && fresh->splits.empty() && fresh->silences.empty());
  // Creating the entry and changing it count as one write of the signal.
  EXPECT_EQ(notifications->count, 1);
  EXPECT_EQ(app.cutlist.peek().recordings.at("a.wav").status, RecordingStatus::Done);
  EXPECT_EQ(app.dirty_since.peek(), host.clock().now());
}

TEST(CutlistEdit, EverySaveOfADirtyCutListWritesTheFileAndRecordsItsStamp) {
  Window w;
  auto& [folder, host, app] = w;
  const Path file = folder / kCutlistFileName;

  // Discrete edits save even when they changed nothing.
  std::vector<std::optional<FileStamp>> stamps;
  for (const char* title : {"one", "one"}) {
    set_title(app, title);
    save_cutlist(app);
    EXPECT_EQ(app.dirty_since.peek(), std::nullopt);
    EXPECT_EQ(head_titles(*Cutlist::load(folder.path())), (std::map<std::string, std::string>{{"a.wav", title}}));
    stamps.push_back(file_stamp(file));
    ASSERT_TRUE(stamps.back());
    EXPECT_EQ(app.cutlist_mtime.peek().stamp, stamps.back()) << "the stamp of its own write";
    EXPECT_EQ(app.cutlist_mtime.peek().cutlist, app.cutlist.peek());
  }
  EXPECT_NE(stamps[0], stamps[1]) << "the second edit wrote the file again";

  const CutlistOnDisk seen = app.cutlist_mtime.peek();
  save_cutlist(app);  // clean
  EXPECT_EQ(file_stamp(file), stamps.back());
  EXPECT_EQ(app.cutlist_mtime.peek(), seen);

  app.folder.set(std::nullopt);
  set_title(app, "two");
  save_cutlist(app);
  EXPECT_EQ(app.dirty_since.peek(), std::nullopt) << "without a folder the mark goes and the change stays in memory";
  EXPECT_EQ(file_stamp(file), stamps.back());
  EXPECT_EQ(app.cutlist_mtime.peek(), seen);
  EXPECT_EQ(app.error.peek(), std::nullopt);
}

TEST(CutlistEdit, AFailedSaveStaysUnsavedIsShownOncePerStreakAndTheNextEditWritesEverything) {
  Window w;
  auto& [folder, host, app] = w;
  const Path file = folder / kCutlistFileName;
  // Replacing a directory with a file by rename fails with EISDIR, so the message is known in
  // full.
  const std::string message = "Could not save the cutlist: " + Error::os(EISDIR).text();
  std::filesystem::create_directory(file);  // a rename cannot replace it

  set_title(app, "one");
  save_cutlist(app);
  EXPECT_EQ(app.error.peek(), message);
  EXPECT_TRUE(app.dirty_since.peek()) << "still unsaved";
  EXPECT_EQ(app.cutlist_mtime.peek().stamp, file_stamp(file)) << "the stamp of what is on disk";

  // Cleared by hand, so an error found after the next save could only come from that save.
  app.error.set(std::nullopt);
  host.clock().advance(1s);
  edit_current_recording(app, [](RecordingEdit& e) { e.status = RecordingStatus::Done; });
  save_cutlist(app);
  EXPECT_EQ(app.error.peek(), std::nullopt) << "a second failure in a row is not shown again";
  EXPECT_EQ(app.dirty_since.peek(), host.clock().now());

  std::filesystem::remove(file);
  // Three edits are now pending: the title and the status from the two failed saves, and this
  // threshold. One good save has to write them together.
  edit_current_recording(app, [](RecordingEdit& e) { e.detect.threshold_db = -50.0f; });
  save_cutlist(app);
  EXPECT_EQ(app.error.peek(), std::nullopt);
  EXPECT_EQ(app.dirty_since.peek(), std::nullopt);
  auto saved = Cutlist::load(folder.path());
  ASSERT_TRUE(saved) << saved.error().text();
  const auto& edit = saved->recordings.at("a.wav");
  EXPECT_EQ(edit.head.title, "one");
  EXPECT_EQ(edit.status, RecordingStatus::Done);
  EXPECT_EQ(edit.detect.threshold_db, -50.0f);
  EXPECT_EQ(app.cutlist_mtime.peek().stamp, file_stamp(file));

  // The streak so far is shown, hidden, then ended by the good save, so this third failure has to
  // be shown.
  ASSERT_TRUE(std::filesystem::remove(file));
  std::filesystem::create_directory(file);
  set_title(app, "two");
  save_cutlist(app);
  EXPECT_EQ(app.error.peek(), message) << "a failure after a good save starts a new streak";
}

TEST(CutlistEdit, ASaveKeepsWhatAnotherWriterSavedSinceAndWritesItsOwnChangesOverIt) {
  using Titles = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    std::function<void(Cutlist&)> other;
    std::function<void(App)> window;
    Titles want;
    std::vector<std::string> histories_kept;
  };
  // In the first case b.wav comes from the file, so its history goes while a.wav and c.wav keep
  // theirs. In the second the window's a.wav wins and nothing is taken. In the third c.wav was
  // deleted here, so the other writer's change to it is dropped and its history stays; d.wav is
  // taken but had no history.
  const Case cases[] = {
      {"each changed another recording", [](Cutlist& c) { c.entry("b.wav").head.title = "theirs"; },
       [](App app) { set_title(app, "mine"); }, Titles{{"a.wav", "mine"}, {"b.wav", "theirs"}, {"c.wav", "0"}},
       {"a.wav", "c.wav"}},
      {"both changed one: the later save wins", [](Cutlist& c) { c.entry("a.wav").head.title = "theirs"; },
       [](App app) { set_title(app, "mine"); }, Titles{{"a.wav", "mine"}, {"b.wav", "0"}, {"c.wav", "0"}},
       {"a.wav", "b.wav", "c.wav"}},
      {"one the window deleted stays deleted",
       [](Cutlist& c) {
         c.entry("c.wav").head.title = "theirs";
         c.entry("d.wav").head.title = "theirs";
       },
       [](App app) {
         // Erasing through the signal sets no unsaved mark by itself, and save_cutlist does
         // nothing without one, so mark_dirty has to follow.
         app.cutlist.update([](Cutlist& c) { c.recordings.erase("c.wav"); });
         mark_dirty(app);
       },
       Titles{{"a.wav", "0"}, {"b.wav", "0"}, {"d.wav", "theirs"}}, {"a.wav", "b.wav", "c.wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    auto& [folder, host, app] = w;
    // Gives the window and the other writer a common starting point of titles "0"; the window
    // reads it in open() below.
    write_as_other(folder.path(), [](Cutlist& cutlist) {
      for (const char* name : {"a.wav", "b.wav", "c.wav"}) cutlist.entry(name).head.title = "0";
    });
    w.open();
    app.histories.update([](auto& histories) {
      // Indexing is enough to create an empty history; the check below looks only at which names
      // are present.
      for (const char* name : {"a.wav", "b.wav", "c.wav"}) histories[name];
    });

    // Comes after open(), so the window saves from an outdated copy and has to merge.
    write_as_other(folder.path(), c.other);
    c.window(app);
    save_cutlist(app);

    auto saved = Cutlist::load(folder.path());
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(head_titles(*saved), c.want);
    EXPECT_EQ(app.cutlist.peek(), *saved) << "the window shows the merged list";
    EXPECT_EQ(app.cutlist_mtime.peek().cutlist, *saved);
    EXPECT_EQ(app.cutlist_mtime.peek().stamp, file_stamp(folder / kCutlistFileName));
    std::vector<std::string> kept;
    for (const auto& [name, history] : app.histories.peek()) kept.push_back(name);
    EXPECT_EQ(kept, c.histories_kept) << "histories of entries taken from the file are emptied";
  }
}

TEST(CutlistEdit, ACurrentRecordingTakenFromTheFileLosesItsSplitAndPart) {
  Window w;
  auto& [folder, host, app] = w;
  app.current_split.set(2);
  app.focused_part.set(1);

  write_as_other(folder.path(), [](Cutlist& c) { c.entry("a.wav").head.title = "theirs"; });
  // The window changes the settings but not a.wav, so the merge takes a.wav from the file. The
  // split and part indexes were chosen in the replaced entry and are dropped.
  app.cutlist.update([](Cutlist& c) { c.export_settings.naming = "{title}"; });
  mark_dirty(app);
  save_cutlist(app);

  auto saved = Cutlist::load(folder.path());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->export_settings.naming, "{title}") << "the settings count as one more entry";
  EXPECT_EQ(saved->recordings.at("a.wav").head.title, "theirs");
  EXPECT_EQ(app.current_split.peek(), std::nullopt);
  EXPECT_EQ(app.focused_part.peek(), std::nullopt);
}

TEST(CutlistEdit, AFileThatCannotBeReadAgainIsWrittenOver) {
  Window w;
  auto& [folder, host, app] = w;
  // Broken after the window opened, so the list in memory is still good and replaces the text
  // without an error.
  testing::write_text(folder / kCutlistFileName, "{ not a cut list");
  set_title(app, "mine");
  save_cutlist(app);
  auto saved = Cutlist::load(folder.path());
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(*saved, app.cutlist.peek());
  EXPECT_EQ(app.error.peek(), std::nullopt);
}

TEST(CutlistEdit, AWindowAndAnotherProcessEditingOneFolderLoseNoEdit) {
  constexpr long kEdits = 1000;
  auto folder = TempDir::in_memory();
  ui::TestHost host;
  App app = make_app();
  ASSERT_TRUE(testing::open_for_test(app, folder.path(), {"a.wav"}));
  testing::StdioChild other(SONIVERA_CUTLIST_WRITER, {folder.path().string(), "b.wav", std::to_string(kEdits)});
  ASSERT_TRUE(other.started());
  // Start once the other writer is under way, so that the two run together.
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!std::filesystem::exists(folder / kCutlistFileName) && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
  for (long i = 0; i < kEdits; ++i) {
    edit_current_recording(app, testing::count_edit);
    save_cutlist(app);
    ASSERT_EQ(app.error.peek(), std::nullopt);
  }
  // The writer must have ended before the file is read, or its count could still be short.
  EXPECT_EQ(other.wait(), 0);
  auto saved = Cutlist::load(folder.path());
  ASSERT_TRUE(saved) << saved.error().text();
  // Each side made 1000 edits to its own recording. A save that overlooked one of the other's
  // would leave that count lower, such as 999.
  EXPECT_EQ(testing::edit_count(saved->entry("a.wav")), kEdits);
  EXPECT_EQ(testing::edit_count(saved->entry("b.wav")), kEdits);
}

}  // namespace
}  // namespace sonivera
