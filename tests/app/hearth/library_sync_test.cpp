// One pass over a folder of small generated recordings, export folders and
// cut lists written by the cut list's own save, into a library of the test's
// own.
#include "app/hearth/library_sync.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/cutlist.h"
#include "hearthframe/library/item_file.h"
#include "support/env_var.h"
#include "support/library_env.h"
#include "support/permission_override.h"
#include "support/temp_dir.h"

namespace sonivera {
namespace {

using namespace sonivera::testing;
using library::File;
using library::FileRole;
using library::Item;
using library::ItemKind;
using library::ItemStatus;
namespace fs = std::filesystem;

// Noon UTC of a day of November 2026.
time_t november(int day) { return 1793534400 + (day - 1) * 86400; }

// The content is irrelevant to these tests, only name and time count. A failed assertion leaves
// this helper but not the test that called it.
void write_file(const fs::path& path, time_t mtime) {
  write_text(path, "x");
  ASSERT_TRUE(set_mtime(path, mtime)) << path;
}

void write_cutlist(const fs::path& folder, const std::vector<std::string>& names) {
  Cutlist cutlist;
  // Called for its side effect: asking for an entry adds it to the list, which is what makes the
  // recording known.
  for (const auto& name : names) cutlist.entry(name);
  ASSERT_TRUE(cutlist.save(folder).ok());
}

// Must match the id the pass forms, the application's name and the recording's full path, as in
// "sonivera:/x/Live/a.wav".
std::string id_of(const fs::path& recording) { return "sonivera:" + recording.string(); }

// An item stored by an earlier pass, or by another application.
Item stored_item(const std::string& app, const std::string& open, std::string id = {}) {
  // Without an id it is made from application and path, which is how the pass names its own items.
  // An explicit id lets a test say outright which recording the item stands for.
  Item item = test_item(id.empty() ? app + ":" + open : std::move(id), ItemKind::Audio);
  item.app = app;
  item.open = open;
  return item;
}

void store(const LibraryEnv& env, const Item& item) {
  ASSERT_TRUE(library::write_item(env.folder(), item).ok()) << item.id;
}

// Sorted, as is each expected list, so the order in which the library lists its items plays no
// part in a comparison.
std::vector<std::string> stored_ids() {
  auto ids = item_ids(library::list_items());
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::vector<std::string> sorted(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

// A recordings folder "Live" beside the library, with days read in UTC.
class LibrarySync : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder_); }

  // Must stay above folder_, whose path is built from this object's temporary folder.
  LibraryEnv env_;
  EnvVar tz_{"TZ", "UTC"};
  const fs::path folder_ = env_.temp() / "Live";
};

TEST_F(LibrarySync, PublishesTheRecordingsTheCutListKnows) {
  write_cutlist(folder_, {"a.wav", "b.mov", "C.wav"});  // letter case matters: c.wav stays unknown
  write_file(folder_ / "a.wav", november(1));
  write_file(folder_ / "b.mov", november(2));
  write_file(folder_ / "c.wav", november(4));
  fs::create_directories(folder_ / "a" / "older");
  fs::create_directories(folder_ / "a" / "d.mp3");  // a folder, not an export
  // The newest export that counts, so its day, 5 November, becomes the item's date, although
  // clip.mp4 and older/e.mp3 are from the 9th.
  write_file(folder_ / "a" / "Track 02.mp3", november(5));
  write_file(folder_ / "a" / "a.flac", november(3));
  write_file(folder_ / "a" / "clip.mp4", november(9));
  write_file(folder_ / "a" / "older" / "e.mp3", november(9));  // subfolders are not searched
  fs::create_directories(folder_ / "b");
  // A video in the export folder is not an export, so b.mov has none and stays at Polishing.
  write_file(folder_ / "b" / "clip.mp4", november(9));

  sync_library_items(folder_);

  Item a;
  a.id = id_of(folder_ / "a.wav");
  a.app = "sonivera";
  a.kind = ItemKind::Audio;
  a.title = "a";
  a.status = ItemStatus::Ready;
  a.auto_status = ItemStatus::Ready;
  // The source comes first and the exports follow by name in byte order: the capital T of "Track
  // 02.mp3" sorts before the small a of "a.flac".
  a.files = {File{folder_ / "a.wav", FileRole::Source}, File{folder_ / "a" / "Track 02.mp3", FileRole::Audio},
             File{folder_ / "a" / "a.flac", FileRole::Audio}};
  a.date = "2026-11-05";
  a.open = (folder_ / "a.wav").string();
  a.updated = kTestNow;
  EXPECT_EQ(env_.stored(a.id), a);

  // Starts as a copy, so the application and the update time are expected to be the same; every
  // field that differs is set below.
  Item b = a;
  b.id = id_of(folder_ / "b.mov");
  b.kind = ItemKind::Video;
  b.title = "b";
  b.status = ItemStatus::Polishing;
  b.auto_status = ItemStatus::Polishing;
  b.files = {File{folder_ / "b.mov", FileRole::Source}};
  // With no export to date it, the item takes the recording's own time.
  b.date = "2026-11-02";
  b.open = (folder_ / "b.mov").string();
  EXPECT_EQ(env_.stored(b.id), b);

  // Nothing else may be stored: c.wav is on disk but not in the list, and C.wav is in the list but
  // not on disk.
  EXPECT_EQ(stored_ids(), sorted({a.id, b.id}));
}

TEST_F(LibrarySync, TheNewestExportDatesTheItemWhateverTheRecordingsTime) {
  write_cutlist(folder_, {"r.mp3"});
  // Newer than both exports, so taking the newest time of all files would give the 9th instead of
  // the 4th.
  write_file(folder_ / "r.mp3", november(9));
  fs::create_directories(folder_ / "r");
  write_file(folder_ / "r" / "A.mp3", november(2));
  write_file(folder_ / "r" / "b.mp3", november(4));
  sync_library_items(folder_);
  EXPECT_EQ(env_.stored(id_of(folder_ / "r.mp3")).date, "2026-11-04");
}

TEST_F(LibrarySync, RemovesOnlyThisApplicationsUnpublishedItemsOfTheFolder) {
  write_cutlist(folder_, {"a.wav"});
  write_file(folder_ / "a.wav", november(1));
  write_file(folder_ / "c.wav", november(1));
  const std::string in_folder = folder_.string() + "/";
  struct Case {
    Item item;
    bool stays;
  };
  // An item goes only if it is this application's, its parent folder is the synced one, and the
  // pass did not publish it. The doubled and trailing slashes of "//old.wav/" still name a file in
  // the folder, whereas "sub/gone.wav" has another parent.
  const Case cases[] = {
      {stored_item("sonivera", in_folder + "c.wav", id_of(folder_ / "c.wav")), false},  // on disk, unknown
      {stored_item("sonivera", in_folder + "gone.wav"), false},
      {stored_item("sonivera", folder_.string() + "//old.wav/"), false},
      {stored_item("brightrove", in_folder + "c.wav"), true},
      {stored_item("library", in_folder + "gone.wav"), true},
      {stored_item("sonivera", (env_.temp() / "Other" / "a.wav").string()), true},
      {stored_item("sonivera", in_folder + "sub/gone.wav"), true},
      {stored_item("sonivera", "gone.wav"), true},  // no parent folder
  };
  for (const Case& c : cases) store(env_, c.item);

  // The folder as given with a trailing "/": the items are still its own.
  sync_library_items(in_folder);

  // a.wav was not stored beforehand; the pass itself publishes it, next to the items that stay.
  std::vector<std::string> want = {id_of(folder_ / "a.wav")};
  for (const Case& c : cases)
    if (c.stays) want.push_back(c.item.id);
  EXPECT_EQ(stored_ids(), sorted(want));
}

TEST_F(LibrarySync, OnlyAReadableCutListAndFolderRemoveItems) {
  struct Case {
    const char* name;
    void (*make)(const fs::path& folder);
    bool removed;
  };
  // A missing cut list counts as an empty one, so even a.wav, which is on disk, loses its item. A
  // list or folder that can't be read says nothing about what is gone, so both items stay.
  const Case cases[] = {
      {"no cut-list file knows nothing", [](const fs::path&) {}, true},
      {"a cut list that does not parse",
       [](const fs::path& f) { write_text(f / std::string(kCutlistFileName), "{\"recordings\":"); }, false},
      {"a cut list that cannot be read",
       [](const fs::path& f) { fs::create_directory(f / std::string(kCutlistFileName)); }, false},
      {"a folder that cannot be listed", [](const fs::path& f) { fs::remove_all(f); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a library and a folder of its own, so removals in one can't affect the next.
    LibraryEnv env;
    TempDir dir;
    write_file(dir / "a.wav", november(1));
    const Item known = stored_item("sonivera", (dir / "a.wav").string(), id_of(dir / "a.wav"));
    const Item gone = stored_item("sonivera", (dir / "gone.wav").string());
    store(env, known);
    store(env, gone);
    // Comes after the recording and both items are in place, because one case deletes the whole
    // folder.
    c.make(dir.path());
    sync_library_items(dir.path());
    EXPECT_EQ(stored_ids(), c.removed ? std::vector<std::string>{} : sorted({known.id, gone.id}));
  }
}

// Every entry of the library folder with its modification time.
std::map<std::string, int64_t> library_times(const fs::path& folder) {
  std::map<std::string, int64_t> times;
  for (const auto& entry : fs::directory_iterator(folder)) {
    struct stat st {};
    EXPECT_EQ(::stat(entry.path().c_str(), &st), 0);
    // Seconds and nanoseconds are joined into one number, so a rewrite within the same second
    // still shows. Keyed by name, the map also reveals added and removed files.
    times[entry.path().filename()] = st.st_mtim.tv_sec * 1'000'000'000 + st.st_mtim.tv_nsec;
  }
  return times;
}

TEST_F(LibrarySync, ASecondPassOverAnUnchangedFolderWritesNothing) {
  write_cutlist(folder_, {"a.wav", "b.mp4"});
  write_file(folder_ / "a.wav", november(1));
  write_file(folder_ / "b.mp4", november(2));
  fs::create_directories(folder_ / "a");
  write_file(folder_ / "a" / "01.mp3", november(3));
  sync_library_items(folder_);
  // Old times, so that a rewrite shows whatever the clock's resolution.
  for (const auto& entry : fs::directory_iterator(env_.folder())) ASSERT_TRUE(set_mtime(entry.path(), november(1)));
  const auto times = library_times(env_.folder());
  // Taken after the times were set back, so that it describes the same state as the map.
  const uint64_t signature = library::library_signature();
  // Two items are expected; comparing two empty maps below would prove nothing.
  ASSERT_EQ(times.size(), 2u);

  // An hour later, a pass that stored the items again would give them a new update time; an
  // unchanged item must keep its old one.
  env_.clock().set(kTestNow + 3600);
  sync_library_items(folder_);
  EXPECT_EQ(library_times(env_.folder()), times);
  EXPECT_EQ(library::library_signature(), signature);
}

TEST_F(LibrarySync, AFailedPublishStillCountsAsPublished) {
  // The file name is not valid UTF-8: its item can't be written, and the
  // one stored under its id must not be taken for a gone recording.
  const fs::path recording = folder_ / "caf\xe9.wav";
  write_cutlist(folder_, {"caf\xef\xbf\xbd.wav"});
  write_file(recording, november(1));
  const Item earlier = stored_item("sonivera", folder_.string() + "/caf\xef\xbf\xbd.wav",
                                   "sonivera:" + folder_.string() + "/caf\xef\xbf\xbd.wav");
  store(env_, earlier);

  sync_library_items(folder_);
  // The pass must remember the id even though writing failed. If it noted only successful writes,
  // the earlier item would look like that of a deleted recording and be removed.
  EXPECT_EQ(stored_ids(), std::vector<std::string>{earlier.id});
}

TEST_F(LibrarySync, AnUnwritableLibraryEndsQuietlyAndKeepsItsItems) {
  write_cutlist(folder_, {"a.wav"});
  write_file(folder_ / "a.wav", november(1));
  sync_library_items(folder_);
  const Item before = env_.stored(id_of(folder_ / "a.wav"));
  // Its recording does not exist, so the pass also has something to remove, and that must fail as
  // quietly as the write.
  const Item gone = stored_item("sonivera", (folder_ / "gone.wav").string());
  store(env_, gone);

  // An export makes the item change, so the pass tries to write it.
  fs::create_directories(folder_ / "a");
  write_file(folder_ / "a" / "01.mp3", november(3));
  // Without the write bit the folder can still be listed and its items read, but no file can be
  // created, replaced or deleted in it.
  fs::permissions(env_.folder(), fs::perms::owner_read | fs::perms::owner_exec);
  {
    // The mode bits do not bind a process with root's override, so it is laid aside for as long as
    // the pass runs.
    NoPermissionOverride as_a_user;
    sync_library_items(folder_);
  }
  // Restored before the checks, so the temporary folder can be cleared away afterwards.
  fs::permissions(env_.folder(), fs::perms::owner_all);
  EXPECT_EQ(env_.stored(before.id), before);
  EXPECT_EQ(stored_ids(), sorted({before.id, gone.id}));
}

}  // namespace
}  // namespace sonivera
