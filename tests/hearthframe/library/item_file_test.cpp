/*
 * Tests the storage of items as JSON files: where the library folder lies, how an id becomes a
 * file name, which keys are written and read back, and how a folder is listed, ordered and summed
 * into a signature. The writing tests go through write_item and look at the file's text, while the
 * reading tests put raw text in place and load it. LibraryEnv leaves its folder unmade, so a test
 * that writes raw files creates the folder first. ListingFolder supplies the same good and bad
 * entries to a listing test and a signature test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "hearthframe/library/item_file.h"
#include "support/command.h"
#include "support/library_env.h"

namespace hearthframe::library {
namespace {

using sonivera::testing::EnvVar;
using sonivera::testing::item_ids;
using sonivera::testing::LibraryEnv;
using sonivera::testing::NoLibraryFolder;
using sonivera::testing::read_text;
using sonivera::testing::set_mtime;
using sonivera::testing::run_command;
using sonivera::testing::TempDir;
using sonivera::testing::test_item;
using sonivera::testing::write_text;
namespace fs = std::filesystem;

// Gives a value to each field that may be left out of the file, with contents that strain the
// round trip: quotes in a path, a newline and a tab in the notes, two tags that differ only in
// case. status and auto_status differ, so a mix-up of the two would show.
Item full_item() {
  Item item = test_item("sonivera:/music/a.wav", ItemKind::Audio, ItemStatus::Polishing, "2026-11-05T09:00");
  item.manual = true;
  item.auto_status = ItemStatus::Ready;
  item.network = "x";
  item.files = {{"/music/a.wav", FileRole::Source}, {"/music/a/Track \"1\".mp3", FileRole::Audio}};
  item.tags = {"live", "Live"};
  item.links = {{"hollowmere", "Draft", "draft:7"}};
  item.open = "/music/a.wav";
  item.notes = "first line\nsecond\tline";
  item.url = "https://example.org/a";
  item.updated = 1793869200;
  return item;
}

// QUILLFEN_LIBRARY wins and is used unchanged, even when relative. Without it the folder is built
// below XDG_CONFIG_HOME, then below .config in HOME, and with none of the three there is no root
// at all.
TEST(LibraryRoot, TheVariableAsIsElseTheRoamingFolder) {
  struct Case {
    const char* library;
    const char* config;
    const char* home;
    std::optional<fs::path> root;
  };
  const Case cases[] = {
      {"/data/lib", "/cfg", "/home/u", fs::path("/data/lib")},
      {"relative/lib", "/cfg", "/home/u", fs::path("relative/lib")},  // not checked
      {"", "/cfg", "/home/u", fs::path("")},                          // not even for emptiness
      {nullptr, "/cfg", "/home/u", fs::path("/cfg/quillfen/library")},
      {nullptr, nullptr, "/home/u", fs::path("/home/u/.config/quillfen/library")},
      {nullptr, nullptr, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library ? c.library : "(unset)");
    // A null value unsets the variable. All three are set or unset for each case, so the
    // environment of the machine running the test can't decide the result.
    EnvVar library("QUILLFEN_LIBRARY", c.library);
    EnvVar config("XDG_CONFIG_HOME", c.config);
    EnvVar home("HOME", c.home);
    EXPECT_EQ(library_root(), c.root);
  }
}

TEST(LibraryRoot, TheRoamingFolderIsMadeOnTheFirstWrite) {
  TempDir config;
  EnvVar library("QUILLFEN_LIBRARY", nullptr);
  EnvVar xdg("XDG_CONFIG_HOME", config.path().c_str());
  const auto root = library_root();
  ASSERT_TRUE(root);
  // Asking for the root creates nothing. The folder appears with the first write_item, and until
  // then the signature is 0.
  EXPECT_FALSE(fs::exists(*root));
  EXPECT_EQ(library_signature(), 0u);
  ASSERT_TRUE(write_item(*root, test_item("x")));
  // The name is the hash of the id: "x" gives af63f54c86021707, close to the af63dc4c8601ec8c of
  // "a" because one-byte ids pass through a single round of the hash.
  EXPECT_TRUE(fs::is_regular_file(config / "quillfen" / "library" / "af63f54c86021707.json"));
  EXPECT_EQ(item_ids(list_items()), std::vector<std::string>{"x"});
  EXPECT_NE(library_signature(), 0u);
}

TEST(ItemFileName, Fnv1aOfTheIdInHex) {
  struct Case {
    std::string_view id;
    const char* name;
  };
  // Reference values of 64-bit FNV-1a.
  const Case cases[] = {
      {"", "cbf29ce484222325.json"},
      {"a", "af63dc4c8601ec8c.json"},
      {"foobar", "85944171f73967e8.json"},
  };
  for (const Case& c : cases) EXPECT_EQ(item_file_name("/lib", c.id), fs::path("/lib") / c.name) << c.id;
  // The id is hashed byte for byte, so a change of case leads to another file.
  EXPECT_NE(item_file_name("/lib", "Plan:x"), item_file_name("/lib", "plan:x"));
  EXPECT_EQ(item_file_name("", "a"), fs::path("af63dc4c8601ec8c.json"));
}

// Fields that hold nothing leave no key behind, with one exception: files is written even as an
// empty list. The comparison is exact, so it also pins the two-space indent and the missing
// newline at the end.
TEST(WriteItem, NothingOptionalWritesOnlyTheRequiredKeys) {
  LibraryEnv env;
  Item item = test_item("library:/m/a.mp4");
  item.updated = 7;
  ASSERT_TRUE(write_item(env.folder(), item));
  EXPECT_EQ(read_text(item_file_name(env.folder(), item.id)),
            "{\n"
            "  \"id\": \"library:/m/a.mp4\",\n"
            "  \"app\": \"test\",\n"
            "  \"kind\": \"video\",\n"
            "  \"title\": \"A title\",\n"
            "  \"status\": \"ready\",\n"
            "  \"files\": [],\n"
            "  \"date\": \"2026-11-05\",\n"
            "  \"updated\": 7\n"
            "}");
  // An empty network or url is a value, not an absence.
  item.network = "";
  item.url = "";
  ASSERT_TRUE(write_item(env.folder(), item));
  const std::string text = read_text(item_file_name(env.folder(), item.id));
  // The searched text runs across neighbouring keys, so it fixes the place of network between
  // status and files as well as its value. The next check does the same for url before updated.
  EXPECT_NE(text.find("\n  \"status\": \"ready\",\n  \"network\": \"\",\n  \"files\": []"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  \"url\": \"\",\n  \"updated\": 7\n}"), std::string::npos) << text;
}

TEST(WriteItem, EveryFieldInTheTablesOrderAndBack) {
  LibraryEnv env;
  const Item item = full_item();
  ASSERT_TRUE(write_item(env.folder(), item));
  const fs::path file = item_file_name(env.folder(), item.id);
  // In a raw string the backslashes stand for themselves, so the file must hold the JSON escapes
  // \" and \n and \t, not a real line break or tab.
  EXPECT_EQ(read_text(file),
            R"({
  "id": "sonivera:/music/a.wav",
  "app": "test",
  "kind": "audio",
  "title": "A title",
  "status": "polishing",
  "manual": true,
  "auto": "ready",
  "network": "x",
  "files": [
    {
      "path": "/music/a.wav",
      "role": "source"
    },
    {
      "path": "/music/a/Track \"1\".mp3",
      "role": "audio"
    }
  ],
  "tags": [
    "live",
    "Live"
  ],
  "links": [
    {
      "app": "hollowmere",
      "label": "Draft",
      "target": "draft:7"
    }
  ],
  "date": "2026-11-05T09:00",
  "open": "/music/a.wav",
  "notes": "first line\nsecond\tline",
  "url": "https://example.org/a",
  "updated": 1793869200
})");
  EXPECT_EQ(read_item_file(file), item);
  // Only the item's file is left: the temporary was renamed into place.
  EXPECT_EQ(std::distance(fs::directory_iterator(env.folder()), fs::directory_iterator()), 1);
}

TEST(WriteItem, APathThatIsNotUtf8WritesNothing) {
  LibraryEnv env;
  Item item = test_item("x");
  // The byte e9 opens a three-byte sequence in UTF-8, but a plain dot follows it, so the path is
  // invalid and has no JSON form.
  item.files = {{"/music/caf\xe9.wav", FileRole::Audio}};
  auto written = write_item(env.folder(), item);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text(), "path contains invalid UTF-8 characters");
  // The refusal comes before the folder is made, so a bad item leaves no trace on the disk.
  EXPECT_FALSE(fs::exists(env.folder()));
}

TEST(WriteItem, AFolderThatCannotBeMadeIsTheSystemsError) {
  TempDir dir;
  write_text(dir / "file", "");
  // "file" is a regular file, so no folder can be made below it. write_item passes on the system's
  // error number, here ENOTDIR.
  auto written = write_item(dir / "file" / "library", test_item("x"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().os_code(), ENOTDIR);
}

TEST(ReadItem, DefaultsOptionalsAndFailures) {
  LibraryEnv env;
  fs::create_directories(env.folder());
  // The braces and the date are left to each case, so a case can add keys, repeat one, leave the
  // date out or put text after the object.
  const std::string head = R"("id": "x", "app": "a", "kind": "video", "title": "t", "status": "ready")";
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: reads
  };
  // Unknown keys are skipped and a null counts as an absent value. A missing required key, a
  // repeated key, an unknown status or text after the closing brace refuses the whole file; no
  // part of it is kept.
  const Case cases[] = {
      {"minimal", "{" + head + R"(, "date": "d"})", ""},
      {"nulls", "{" + head + R"(, "date": "d", "auto": null, "network": null, "url": null}  )" + "\n", ""},
      {"extra key", "{" + head + R"(, "date": "d", "colour": [1, {"a": 2}]})", ""},
      {"no date", "{" + head + "}", "missing field `date`"},
      {"twice", "{" + head + R"(, "date": "d", "title": "u"})", "duplicate field `title`"},
      {"unknown status", R"({"id": "x", "app": "a", "kind": "video", "title": "t", "status": "archived", "date": "d"})",
       "unknown variant `archived`"},
      {"status in capitals", R"({"id": "x", "app": "a", "kind": "video", "title": "t", "status": "Ready", "date": "d"})",
       "unknown variant `Ready`"},
      {"file without role", "{" + head + R"(, "date": "d", "files": [{"path": "/a"}]})", "missing field `role`"},
      {"link without target", "{" + head + R"(, "date": "d", "links": [{"app": "a", "label": "l"}]})",
       "missing field `target`"},
      {"trailing text", "{" + head + R"(, "date": "d"} x)", "trailing characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(item_file_name(env.folder(), "x"), c.text);
    // The same file is read in two ways: load_item_in says why it failed, read_item_file merely
    // gives no item. Both must agree on whether the file is good.
    auto loaded = load_item_in(env.folder(), "x");
    const auto read = read_item_file(item_file_name(env.folder(), "x"));
    if (c.error.empty()) {
      ASSERT_TRUE(loaded) << loaded.error().text();
      // The cases don't hold the key "updated", and its absence reads as 0.
      EXPECT_EQ(loaded->updated, 0u);
      EXPECT_FALSE(loaded->auto_status || loaded->network || loaded->url);
      EXPECT_EQ(read, *loaded);
    } else {
      ASSERT_FALSE(loaded);
      // The wanted text need only occur in the message, so anything the message adds around it is
      // not pinned.
      EXPECT_NE(loaded.error().text().find(c.error), std::string::npos) << loaded.error().text();
      EXPECT_FALSE(read);
    }
  }
  auto missing = load_item_in(env.folder(), "nothing here");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().os_code(), ENOENT);
}

// An item has no place for a key it doesn't know, and write_item builds the file from the item's
// fields. Reading and writing back therefore drops such keys.
TEST(ReadItem, AnExtraKeyIsGoneAfterTheNextWrite) {
  LibraryEnv env;
  fs::create_directories(env.folder());
  const fs::path file = item_file_name(env.folder(), "x");
  write_text(file, R"({"id": "x", "app": "a", "kind": "image", "title": "t", "status": "ready", "date": "d", "colour": 1})");
  auto item = read_item_file(file);
  ASSERT_TRUE(item);
  ASSERT_TRUE(write_item(env.folder(), *item));
  EXPECT_EQ(read_text(file).find("colour"), std::string::npos);
}

// The folder of the listing's edge cases: three items, and four entries that
// are no items but are entries of the folder.
struct ListingFolder {
  // Members are initialised in the order of their declaration: env must stay before folder, and
  // folder before the paths made from it.
  LibraryEnv env;
  fs::path folder = env.folder();
  fs::path upper = folder / "0000000000000001.JSON";
  fs::path text = folder / "notes.txt";
  fs::path subfolder = folder / "x.json";
  fs::path archived;
  fs::path temporary = folder / "0000000000000002.12345.tmp";

  ListingFolder() {
    Item early = test_item("early", ItemKind::Video, ItemStatus::Ready, "2026-11-05");
    early.updated = 10;
    Item late = test_item("late", ItemKind::Audio, ItemStatus::Ready, "2026-11-05");
    late.updated = 20;
    Item timed = test_item("timed", ItemKind::Image, ItemStatus::Ready, "2026-11-05T09:00");
    // Written in the order early, timed, late, while the wanted listing is timed, late, early, so
    // a listing in the order of writing would fail.
    for (const Item& item : {early, timed, late}) EXPECT_TRUE(write_item(folder, item));
    const std::string as_file = read_text(item_file_name(folder, "early"));
    archived = item_file_name(folder, "archived");
    std::string archived_text = as_file;
    // Seven is the length of "ready" with its two quotes. The new status is unknown, so this file
    // has a proper item name but can't be loaded.
    archived_text.replace(archived_text.find("\"ready\""), 7, "\"archived\"");
    write_text(archived, archived_text);
    // The content is a good item, so only the name can keep it out of the listing. The same goes
    // for the temporary file below.
    write_text(upper, as_file);
    write_text(text, "hello");
    fs::create_directory(subfolder);
    write_text(temporary, as_file);
  }
};

// "timed" comes first because its date has the same day and then a time, which makes it the
// greater text. The other two share a date, so the later updated decides: 20 before 10.
TEST(ListItems, OnlyItemFilesNewestFirst) {
  ListingFolder f;
  const std::vector<std::string> want = {"timed", "late", "early"};
  EXPECT_EQ(item_ids(list_items_in(f.folder)), want);
  EXPECT_EQ(item_ids(list_items()), want);
  EXPECT_TRUE(list_items_in(f.folder / "missing").empty());
}

TEST(ListItems, NoFolderListsNothing) {
  NoLibraryFolder no_folder;
  EXPECT_TRUE(list_items().empty());
  EXPECT_EQ(library_signature(), 0u);
}

// For each entry the signature must change when the entry is touched, change again when it leaves,
// and depend on nothing but the folder's present state. Entries that are no items count too,
// though the listing stays at three.
TEST(LibrarySignature, EveryEntryCountsWhenItAppearsIsTouchedOrGoes) {
  ListingFolder f;
  const fs::path entries[] = {f.upper, f.text, f.subfolder, f.archived, f.temporary};
  for (const fs::path& entry : entries) {
    SCOPED_TRACE(entry.filename().string());
    const uint64_t before = library_signature();
    EXPECT_EQ(library_signature(), before);  // nothing changed, nothing differs
    // Another process touches the entry.
    ASSERT_TRUE(run_command({"touch", "-d", "2001-02-03 04:05:06.789", entry.string()}));
    const uint64_t touched = library_signature();
    EXPECT_NE(touched, before);
    // It goes, and comes back with another write time.
    const fs::path aside = f.env.temp() / "aside";
    fs::rename(entry, aside);
    const uint64_t gone = library_signature();
    EXPECT_NE(gone, touched);
    fs::rename(aside, entry);
    // A rename keeps the entry's own write time, so with the same name and time back in place the
    // signature returns to its earlier value.
    EXPECT_EQ(library_signature(), touched);
    ASSERT_TRUE(set_mtime(entry, 1'000'000'000));
    EXPECT_NE(library_signature(), touched);
    // The listing never changes.
    EXPECT_EQ(list_items_in(f.folder).size(), 3u);
  }
}

// A file in the place of the folder and a path that leads nowhere both give 0, the same as no
// folder at all, so the value can't tell these apart.
TEST(LibrarySignature, AnUnlistableFolderIsZero) {
  TempDir dir;
  write_text(dir / "file", "");
  EnvVar library("QUILLFEN_LIBRARY", (dir / "file").c_str());
  EXPECT_EQ(library_signature(), 0u);
  EnvVar missing("QUILLFEN_LIBRARY", (dir / "missing").c_str());
  EXPECT_EQ(library_signature(), 0u);
}

TEST(LibrarySignature, SumsWriteTimesAndNameLengths) {
  LibraryEnv env;
  fs::create_directories(env.folder());
  const fs::path a = env.folder() / "abc";
  write_text(a, "");
  ASSERT_TRUE(set_mtime(a, 2));  // 2 000 000 000 ns
  const fs::path link = env.folder() / "link";
  fs::create_symlink("abc", link);
  ASSERT_TRUE(set_mtime(link, 1));  // the link's own time, not its target's
  // Each entry adds its write time in nanoseconds, xored with the length of its name, plus 1.
  // "abc" gives 2000000003 + 1 and "link" gives 1000000004 + 1, together 3000000009.
  EXPECT_EQ(library_signature(), ((2'000'000'000ULL ^ 3) + 1) + ((1'000'000'000ULL ^ 4) + 1));
  ASSERT_TRUE(set_mtime(a, -10));  // before 1970 counts as 0
  // With its time taken as 0, "abc" still adds 3 + 1 = 4, so the sum is 1000000009.
  EXPECT_EQ(library_signature(), ((0ULL ^ 3) + 1) + ((1'000'000'000ULL ^ 4) + 1));
}

// "b" and "d" have equal dates and keep their given order. "a" has the same day with a time, so it
// sorts after both, the reverse of its place in a listing.
TEST(CalendarOrder, DateAscendingAndStable) {
  std::vector<Item> items = {test_item("b", ItemKind::Video, ItemStatus::Ready, "2026-11-05"),
                             test_item("a", ItemKind::Video, ItemStatus::Ready, "2026-11-05T09:00"),
                             test_item("c", ItemKind::Video, ItemStatus::Ready, "2026-11-04"),
                             test_item("d", ItemKind::Video, ItemStatus::Ready, "2026-11-05")};
  calendar_order(items);
  EXPECT_EQ(item_ids(items), (std::vector<std::string>{"c", "b", "d", "a"}));
}

}  // namespace
}  // namespace hearthframe::library
