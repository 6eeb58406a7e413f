/*
 * Deletes and renames recordings through trash_recording and rename_recording on real files, then
 * compares the folder, the saved cut list and what the App keeps per recording.
 * DiskActions::open() makes the files, enters them in the App, selects one and loads it in the
 * player; a test then adds the state it cares about and calls the action. Refused actions report
 * through app.error and must leave files and selection as they were. The player works on its own
 * thread, so its state is awaited with eventually().
 */
#include "app/delete_and_rename.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/opening.h"
#include "app/state.h"
#include "core/recording_files.h"
#include "support/command.h"
#include "support/env_var.h"
#include "support/eventually.h"
#include "support/permission_override.h"
#include "support/player_opens.h"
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

// GLib reads the home and data folders once per process, so every test
// here shares one, set before the first trash; it lies on the temporary
// folder's file system, so the recordings go to its Trash.
const fs::path& trash_home() {
  // Function statics are built once, in this order, so the folder exists before the variables take
  // its path.
  static TempDir home;
  static EnvVar home_var("HOME", home.path().c_str());
  static EnvVar data_var("XDG_DATA_HOME", (home.path() / "share").c_str());
  return home.path();
}

fs::path trash_files() { return trash_home() / "share/Trash/files"; }

// A window's App on a null output device with the real player and scanner
// threads, on a folder of generated recordings, each entered in the cut
// list and analysed.
struct DiskActions : ::testing::Test {
  // Members are built in this order: the variable needs the folder's path, and the player's lambda
  // reads opens and output, so both precede app.
  TempDir config;
  EnvVar roaming{"XDG_CONFIG_HOME", config.path().c_str()};
  TempDir folder;
  ui::TestHost host;
  std::shared_ptr<platform::NullOutput> output = platform::NullOutput::create();
  std::shared_ptr<testing::PlayerOpens> opens = std::make_shared<testing::PlayerOpens>();
  App app = App::create(AppWorkers{[this] { return Player::create(testing::logging_player(opens, output)); },
                                   [] { return Scanner(testing::no_scans()); }});

  void SetUp() override { trash_home(); }

  // The recordings, listed as the folder lists them, with the one at
  // `current` selected and loaded.
  void open(const std::vector<std::string>& names, std::optional<size_t> current = 0) {
    for (const auto& name : names) {
      testing::tone_wav(folder / name, 0.3, 1, 8000);
      // The scan has to be entered before the load further down, which dereferences current_scan()
      // without a check.
      testing::mark_ready(app, folder / name);
    }
    // Later indexes refer to this listing, not to the order in which a test names its files.
    auto listed = list_recording_files(folder.path());
    ASSERT_TRUE(listed);
    std::vector<std::string> sorted;
    for (const auto& path : *listed) sorted.push_back(file_name_string(path));
    ASSERT_TRUE(testing::open_for_test(app, folder.path(), sorted));
    // Changes the list in memory only; the file on disk appears with the first action that saves.
    app.cutlist.update([&](Cutlist& cutlist) {
      for (const auto& name : names) cutlist.recordings[name].head.title = "Title of " + name;
    });
    app.selected.set(current);
    if (auto path = current_path(app)) load_player(app.player.peek(), *path, *current_scan(app));
  }

  std::optional<std::string> current() const {
    auto path = current_path(app);
    return path ? std::optional(file_name_string(*path)) : std::nullopt;
  }

  Cutlist on_disk() const {
    // A failed load is recorded as a test failure and answered with an empty list, so the caller
    // can go on.
    auto cutlist = Cutlist::load(folder.path());
    EXPECT_TRUE(cutlist) << cutlist.error().text();
    return cutlist ? *cutlist : Cutlist{};
  }
};

TEST_F(DiskActions, DeletingTheLastOfThreeSelectsTheOneBeforeAndTrashesTheFile) {
  // Index 2 is c.wav. With it gone the list ends at index 1, so the selection moves back to b.wav.
  open({"a.wav", "b.wav", "c.wav"}, 2);
  const fs::path c = folder / "c.wav";
  // Histories and exports are keyed by file name, scans and loudness maps by full path, so the
  // delete has to clear both kinds of key.
  app.histories.update([](auto& histories) { histories["c.wav"]; });
  app.exports.update([&](auto& exports) { exports["c.wav"] = export_state::Done{folder / "c", 1}; });
  app.loudness.update([&](auto& maps) { maps[c] = std::make_shared<const LoudnessMap>(); });
  trash_recording(app, c);

  EXPECT_EQ(app.error.peek(), std::nullopt);
  EXPECT_EQ(current(), "b.wav");
  EXPECT_EQ(app.files.peek(), (std::vector<fs::path>{folder / "a.wav", folder / "b.wav"}));
  EXPECT_FALSE(fs::exists(c));
  const fs::path trashed = trash_files() / "c.wav";
  EXPECT_TRUE(fs::exists(trashed));
  const std::string info = testing::read_text(trash_home() / "share/Trash/info/c.wav.trashinfo");
  // The Path entry percent-encodes special characters, so this plain search relies on a folder
  // path without them.
  EXPECT_NE(info.find("Path=" + c.string()), std::string::npos) << info;
  // Tests share this Trash, and GIO picks another name when one is taken. Removing the file and
  // its record frees c.wav again.
  fs::remove(trashed);
  fs::remove(trash_home() / "share/Trash/info/c.wav.trashinfo");

  EXPECT_FALSE(app.cutlist.peek().recordings.count("c.wav"));
  EXPECT_FALSE(on_disk().recordings.count("c.wav"));
  EXPECT_TRUE(on_disk().recordings.count("a.wav"));
  EXPECT_FALSE(app.histories.peek().count("c.wav"));
  EXPECT_FALSE(app.exports.peek().count("c.wav"));
  EXPECT_FALSE(app.scans.peek().count(c));
  EXPECT_FALSE(app.loudness.peek().count(c));
}

TEST_F(DiskActions, WhatIsSelectedAfterADelete) {
  struct Case {
    const char* name;
    std::vector<std::string> names;
    std::optional<size_t> current;
    const char* trashed;
    std::optional<std::string> selected;
  };
  // Deleting b.wav at index 1 leaves c.wav at that index. Deleting a.wav moves c.wav from index 2
  // to 1, and the selection has to follow the recording, not the number.
  const std::vector<Case> cases = {
      {"the current one in the middle", {"a.wav", "b.wav", "c.wav"}, 1, "b.wav", "c.wav"},
      {"another one", {"a.wav", "b.wav", "c.wav"}, 2, "a.wav", "c.wav"},
      {"the only one", {"a.wav"}, 0, "a.wav", std::nullopt},
      {"with none current", {"a.wav", "b.wav"}, std::nullopt, "b.wav", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Also removes the cut list saved by the case before, so each case starts with an empty
    // folder.
    for (const auto& entry : fs::directory_iterator(folder.path())) fs::remove(entry.path());
    app.scans.set({});
    open(c.names, c.current);
    trash_recording(app, folder / c.trashed);
    EXPECT_EQ(app.error.peek(), std::nullopt);
    EXPECT_EQ(current(), c.selected);
    const Player player = app.player.peek();
    if (!c.selected) EXPECT_TRUE(eventually([&] { return !player.is_loaded(); })) << "nothing selected, nothing loaded";
    fs::remove(trash_files() / c.trashed);
  }
}

TEST_F(DiskActions, ADeleteIsRefusedWhileItsExportOrAnyApplyCutsRuns) {
  open({"a.wav", "b.wav"}, 0);
  // The load runs on the playback thread, which outlives the App: the test
  // ends only once it is done, so the process never exits in the middle of it.
  const Player player = app.player.peek();
  ASSERT_TRUE(eventually([&] { return opens->count() == 1 && player.is_loaded(); }));
  auto [events, receiver] = make_channel<CleanEvent>();
  // The job works on b.wav, yet it blocks the delete of a.wav: cuts being applied hold up deletes
  // of other recordings too.
  app.cleaning.set(CleanJob{std::move(receiver), folder / "b.wav", folder / "b (cleaned).wav", {}, 0});
  trash_recording(app, folder / "a.wav");
  EXPECT_EQ(app.error.peek(), "Wait for Apply cuts to finish before deleting.");
  EXPECT_TRUE(fs::exists(folder / "a.wav"));
  app.cleaning.set(std::nullopt);

  app.exports.update([](auto& exports) { exports["a.wav"] = export_state::Exporting{0, 2, 0.5f}; });
  trash_recording(app, folder / "a.wav");
  EXPECT_EQ(app.error.peek(), "Wait for the export to finish before deleting.");
  EXPECT_TRUE(fs::exists(folder / "a.wav"));
  EXPECT_EQ(current(), "a.wav");
}

TEST_F(DiskActions, ATrashThatRefusesLeavesTheFileAndLoadsItAgain) {
  open({"a.wav"}, 0);
  const Player player = app.player.peek();
  ASSERT_TRUE(eventually([&] { return player.is_loaded(); }));
  // A file GIO cannot trash: gone from under the window.
  fs::rename(folder / "a.wav", folder / "moved.bin");
  trash_recording(app, folder / "a.wav");
  ASSERT_TRUE(app.error.peek());
  EXPECT_EQ(app.error.peek()->rfind("Could not move a.wav to the Trash: ", 0), 0u) << *app.error.peek();
  EXPECT_EQ(current(), "a.wav");
  EXPECT_TRUE(app.cutlist.peek().recordings.count("a.wav"));
  EXPECT_TRUE(fs::exists(folder / "moved.bin"));
  // Counts opens rather than asking is_loaded(): the file is gone, but the second attempt after
  // the first load still shows.
  EXPECT_TRUE(eventually([&] { return opens->count() == 2; })) << "loaded again, so Space plays it";
}

TEST_F(DiskActions, AFailedRenameKeepsEverythingAndLoadsTheRecordingAgain) {
  open({"a.wav"}, 0);
  const Player player = app.player.peek();
  ASSERT_TRUE(eventually([&] { return opens->count() == 1; }));
  // Renaming needs write permission on the folder, which is taken away here. The guard below
  // matters when the process may override permissions, as root can.
  fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
  {
    testing::NoPermissionOverride as_a_user;
    rename_recording(app, "b");
  }
  // Restored before the checks, so that the folder can be written to and cleaned up whatever they
  // find.
  fs::permissions(folder.path(), fs::perms::owner_all);
  EXPECT_EQ(app.error.peek(), "Could not rename the file: Permission denied (os error 13)");
  EXPECT_EQ(current(), "a.wav");
  EXPECT_TRUE(app.cutlist.peek().recordings.count("a.wav"));
  EXPECT_TRUE(eventually([&] { return opens->count() == 2 && player.is_loaded(); }));
}

TEST_F(DiskActions, DeletingTheSourceOrTheCopyEndsTheUndoOfApplyCuts) {
  for (const char* trashed : {"take.wav", "take (cleaned).wav"}) {
    SCOPED_TRACE(trashed);
    for (const auto& entry : fs::directory_iterator(folder.path())) fs::remove(entry.path());
    open({"take.wav", "take (cleaned).wav"}, 0);
    app.last_cleaned.set(AppliedCuts{folder / "take.wav", folder / "take (cleaned).wav", {}});
    trash_recording(app, folder / trashed);
    EXPECT_EQ(app.error.peek(), std::nullopt);
    EXPECT_FALSE(app.last_cleaned.peek());
    fs::remove(trash_files() / trashed);
  }
}

TEST_F(DiskActions, ARenameNeverReplacesAnotherFile) {
  struct Case {
    const char* renamed;
    const char* other;
    const char* typed;
    const char* message;
  };
  // The typed name has no extension; rename_recording keeps the recording's own, so "a" aims at
  // a.wav.
  const std::vector<Case> cases = {
      {"b.wav", "a.wav", "a", "There is already a file named \u201ca.wav\u201d."},
      // Two files on a case-sensitive file system.
      {"a.wav", "A.wav", "A", "There is already a file named \u201cA.wav\u201d."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.renamed);
    for (const auto& entry : fs::directory_iterator(folder.path())) fs::remove(entry.path());
    app.scans.set({});
    open({c.renamed, c.other}, std::nullopt);
    const auto& files = app.files.peek();
    // The renamed file is looked up by path because the listing's order differs from the case's:
    // b.wav sits at index 1, after a.wav.
    app.selected.set(std::find(files.begin(), files.end(), folder / c.renamed) - files.begin());
    // The generated recordings are made with the same settings, so the other file gets bytes of
    // its own that would show a replacement.
    testing::write_text(folder / c.other, "the other file's bytes");
    const std::string own = testing::read_text(folder / c.renamed);
    rename_recording(app, c.typed);
    EXPECT_EQ(app.error.peek(), c.message);
    EXPECT_EQ(testing::read_text(folder / c.other), "the other file's bytes");
    EXPECT_EQ(testing::read_text(folder / c.renamed), own);
    EXPECT_EQ(current(), c.renamed);
  }
}

TEST(RenameTargetTaken, OnlyAnotherFileTakesTheName) {
  TempDir dir;
  testing::write_text(dir / "a.wav", "a");
  testing::write_text(dir / "A.wav", "A");
  // The link's target is missing, so a check that follows links would call the name free, though a
  // rename would replace the link.
  fs::create_symlink(dir / "gone", dir / "link.wav");
  // A second name of the same file. Being the same file, it is not counted as taken.
  fs::create_hard_link(dir / "a.wav", dir / "same.wav");
  struct Case {
    const char* to;
    bool taken;
  };
  for (const Case& c : std::vector<Case>{{"b.wav", false}, {"A.wav", true}, {"link.wav", true}, {"same.wav", false}})
    EXPECT_EQ(rename_target_taken(dir / "a.wav", dir / c.to), c.taken) << c.to;
}

TEST_F(DiskActions, ARenameTakesTheExportFolderAndEverythingKnownAlong) {
  open({"a.wav", "m.wav", "z.wav"}, 0);
  const fs::path a = folder / "a.wav";
  // The export folder has the recording's name without the extension, so it has to become "Side
  // B".
  fs::create_directory(folder / "a");
  testing::write_text(folder / "a/01 - Title.wav", "track");
  app.histories.update([](auto& histories) { histories["a.wav"].undo_steps.resize(1); });
  app.exports.update([&](auto& exports) { exports["a.wav"] = export_state::Done{folder / "a", 1}; });
  // Kept to compare pointers: the map has to be moved to the new path, not made again.
  const auto map = std::make_shared<const LoudnessMap>();
  app.loudness.update([&](auto& maps) { maps[a] = map; });
  const auto scan = current_scan(app);
  app.playhead.set(1000);

  // The spaces around the name are dropped and .wav is added back.
  rename_recording(app, "  Side B ");
  EXPECT_EQ(app.error.peek(), std::nullopt);
  const fs::path renamed = folder / "Side B.wav";
  EXPECT_TRUE(fs::exists(renamed));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(testing::read_text(folder / "Side B/01 - Title.wav"), "track");
  EXPECT_FALSE(fs::exists(folder / "a"));

  // The order ignores case: by bytes "Side B.wav" would come before "m.wav". The selection follows
  // from index 0 to 1.
  EXPECT_EQ(app.files.peek(), (std::vector<fs::path>{folder / "m.wav", renamed, folder / "z.wav"}));
  EXPECT_EQ(current(), "Side B.wav");
  EXPECT_EQ(app.playhead.peek(), 0u);
  EXPECT_EQ(app.cutlist.peek().recordings.at("Side B.wav").head.title, "Title of a.wav");
  EXPECT_FALSE(app.cutlist.peek().recordings.count("a.wav"));
  EXPECT_TRUE(on_disk().recordings.count("Side B.wav"));
  EXPECT_FALSE(on_disk().recordings.count("a.wav"));
  EXPECT_EQ(app.histories.peek().at("Side B.wav").undo_steps.size(), 1u);
  EXPECT_EQ(app.exports.peek().at("Side B.wav"), ExportState(export_state::Done{folder / "a", 1}));
  EXPECT_EQ(app.scans.peek().at(renamed), ScanState(scan_state::Ready{scan}));
  EXPECT_EQ(app.loudness.peek().at(renamed), map);
  EXPECT_FALSE(app.scans.peek().count(a));
  const Player player = app.player.peek();
  EXPECT_TRUE(eventually([&] { return player.is_loaded(); }));
}

TEST_F(DiskActions, ATakenExportFolderNameRenamesNothing) {
  open({"a.wav"}, 0);
  fs::create_directory(folder / "a");
  fs::create_directory(folder / "b");
  // b.wav itself is free; the folder b alone stops the rename, and the check has to come before
  // the file is moved.
  rename_recording(app, "b");
  EXPECT_EQ(app.error.peek(), "There is already a folder named \u201cb\u201d.");
  EXPECT_TRUE(fs::exists(folder / "a.wav"));
  EXPECT_FALSE(fs::exists(folder / "b.wav"));
  EXPECT_EQ(current(), "a.wav");

  // The same name changes nothing at all.
  app.error.set(std::nullopt);
  rename_recording(app, "a");
  EXPECT_EQ(app.error.peek(), std::nullopt);
  EXPECT_TRUE(fs::exists(folder / "a.wav"));
}

}  // namespace
}  // namespace sonivera
