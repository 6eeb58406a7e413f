/*
 * Tests the changes made to stored items by id, along with the search in an item and the reading
 * of a file's modified time. A change loads the item's file, alters it and writes it back, so the
 * tests store an item first, make the change and then compare the stored item or the file's text.
 * Refused changes must leave the file as it was. The clock belongs to LibraryEnv, which makes the
 * dates and update times predictable.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "core/text.h"
#include "hearthframe/clock/wall_clock.h"
#include "hearthframe/library/item_file.h"
#include "hearthframe/library/item_store.h"
#include "support/library_env.h"

namespace hearthframe::library {
namespace {

using sonivera::testing::kTestNow;
using sonivera::testing::item_ids;
using sonivera::testing::LibraryEnv;
using sonivera::testing::NoLibraryFolder;
using sonivera::testing::read_text;
using sonivera::testing::test_item;
using sonivera::testing::write_text;
namespace fs = std::filesystem;

// Without a folder, reading finds nothing and removing succeeds, since the item is absent either
// way. The four changes have to write, so they fail, each with the same message.
TEST(ItemStore, WithoutAFolder) {
  NoLibraryFolder no_folder;
  EXPECT_FALSE(get_item("x"));
  EXPECT_TRUE(remove_item("x"));
  const sonivera::Status changes[] = {
      set_status_by_hand("x", ItemStatus::Ready), set_item_date("x", "2026-11-05"),
      set_item_tags("x", {"a"}), set_item_notes("x", "n")};
  for (const auto& status : changes) {
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().text(), "no settings folder on this computer");
  }
}

TEST(ItemStore, AMissingOrBrokenItem) {
  LibraryEnv env;
  EXPECT_FALSE(get_item("x"));
  EXPECT_TRUE(remove_item("x"));
  auto missing = set_item_notes("x", "n");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().os_code(), ENOENT);
  // A change never creates the item it was meant for: the failed set_item_notes leaves no file.
  EXPECT_FALSE(fs::exists(item_file_name(env.folder(), "x")));

  fs::create_directories(env.folder());
  const fs::path file = item_file_name(env.folder(), "x");
  // This is valid JSON but lacks the required keys, so the item can't be loaded.
  write_text(file, "{\"id\": \"x\"}");
  EXPECT_FALSE(get_item("x"));
  auto broken = set_item_tags("x", {"a"});
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().text().find("missing field `app`"), std::string::npos) << broken.error().text();
  // The change stops at the failed load, before writing, so the broken file keeps its text.
  EXPECT_EQ(read_text(file), "{\"id\": \"x\"}");
  // Removal doesn't depend on readable content, which gives a way to get rid of a broken item.
  EXPECT_TRUE(remove_item("x"));
  EXPECT_FALSE(fs::exists(file));
}

TEST(ItemStore, StatusByHandMovesTheItemToToday) {
  LibraryEnv env;
  ASSERT_TRUE(write_item(env.folder(), test_item("x", ItemKind::Video, ItemStatus::Ready, "2026-10-01T09:00")));
  // Three days of 86'400 seconds past the start. The date and the update time must come from the
  // clock at the moment of the change, not from the stored item or the start of the test.
  env.clock().set(kTestNow + 86'400 * 3);
  ASSERT_TRUE(set_status_by_hand("x", ItemStatus::Published));
  const Item item = env.stored("x");
  EXPECT_EQ(item.status, ItemStatus::Published);
  EXPECT_TRUE(item.manual);
  EXPECT_EQ(item.date, today_text());
  // Ten characters are a day without a time, so the 09:00 of the old date is gone.
  EXPECT_EQ(item.date.size(), 10u);
  EXPECT_EQ(item.updated, static_cast<uint64_t>(kTestNow + 86'400 * 3));
  EXPECT_FALSE(item.auto_status);
}

TEST(ItemStore, SetItemDateTakesOnlyRealDaysAndTimes) {
  LibraryEnv env;
  Item item = test_item("x", ItemKind::Video, ItemStatus::Polishing, "2026-01-01");
  // The item is marked as set by hand and is not Ready, so the checks below can show that a new
  // date leaves both the mark and the status alone.
  item.manual = true;
  ASSERT_TRUE(write_item(env.folder(), item));
  struct Case {
    const char* given;
    const char* stored;  // null: refused with the date message
  };
  // White space around the date is trimmed, the ideographic space U+3000 included. After that the
  // form is strict: two digits for month, day, hour and minute, a "T" before the time, no zone,
  // and a day that exists, so 29 February passes in 2024 but not in 2025.
  const Case cases[] = {
      {" 2026-11-05 ", "2026-11-05"},
      {"\u3000" "2026-11-05T09:00\n", "2026-11-05T09:00"},
      {"2024-02-29", "2024-02-29"},
      {"2026-12-31T23:59", "2026-12-31T23:59"},
      {"2026-11-5", nullptr},
      {"2026-02-30", nullptr},
      {"2025-02-29", nullptr},
      {"2026-11-05 09:00", nullptr},
      {"2026-11-05T24:00", nullptr},
      {"2026-11-05T09:60", nullptr},
      {"2026-11-05T9:00", nullptr},
      {"2026-13-01", nullptr},
      {"+026-11-05", nullptr},
      {"2026-11-05T09:00Z", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    // Taken afresh for each case, because an accepted date changes the file that later refusals
    // are compared with.
    const std::string before = read_text(item_file_name(env.folder(), "x"));
    auto set = set_item_date("x", c.given);
    if (c.stored) {
      ASSERT_TRUE(set) << set.error().text();
      const Item after = env.stored("x");
      EXPECT_EQ(after.date, c.stored);
      EXPECT_EQ(after.status, ItemStatus::Polishing);
      EXPECT_TRUE(after.manual);
    } else {
      ASSERT_FALSE(set);
      // The message quotes the date as trimmed, not as given.
      EXPECT_EQ(set.error().text(), "a date is like 2026-11-05 or 2026-11-05T09:00, not " +
                                        std::string(sonivera::trim_white_space(c.given)));
      EXPECT_EQ(read_text(item_file_name(env.folder(), "x")), before);
    }
  }
}

// The given date is well formed, so the refusal comes from the item's kind alone.
TEST(ItemStore, APostsDateIsNotMovedHere) {
  LibraryEnv env;
  ASSERT_TRUE(write_item(env.folder(), test_item("p", ItemKind::Blog, ItemStatus::Queued, "2026-11-01")));
  const std::string before = read_text(item_file_name(env.folder(), "p"));
  auto set = set_item_date("p", "2026-11-05T09:00");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().text(), "a post's date is in its own file: move it in Hollowmere");
  EXPECT_EQ(read_text(item_file_name(env.folder(), "p")), before);
}

TEST(ItemStore, TagsAndNotesAreTrimmed) {
  LibraryEnv env;
  ASSERT_TRUE(write_item(env.folder(), test_item("x")));
  // Each tag is trimmed and a blank one is dropped. Duplicates stay: " rock\t" becomes a second
  // "rock".
  ASSERT_TRUE(set_item_tags("x", {"  ", " rock\t", "rock", "Rock"}));
  EXPECT_EQ(env.stored("x").tags, (std::vector<std::string>{"rock", "rock", "Rock"}));
  ASSERT_TRUE(set_item_notes("x", "  two\nlines \n"));
  EXPECT_EQ(env.stored("x").notes, "two\nlines");
  // U+00A0 is trimmed like other white space. Nothing is left, so the key "notes" disappears from
  // the file.
  ASSERT_TRUE(set_item_notes("x", " \u00a0 "));
  EXPECT_EQ(read_text(item_file_name(env.folder(), "x")).find("notes"), std::string::npos);
  EXPECT_EQ(env.stored("x").updated, static_cast<uint64_t>(kTestNow));
}

// The query is split into words, and each must occur somewhere in the lower-cased search text.
// "cover shot.png" therefore looks for "cover" and "shot.png" separately.
TEST(ItemMatches, SearchesTitleTagsLabelsNetworkAndFileNames) {
  Item post = test_item("id-word", ItemKind::Blog, ItemStatus::Ready, "2026-11-05");
  post.title = "Straße im Regen";
  post.tags = {"Rain", "city"};
  post.network = "mastodon";
  // "/" has no file name, so the second file adds nothing to search and must not disturb the
  // first.
  post.files = {{"/secret-folder/Cover Shot.PNG", FileRole::Image}, {"/", FileRole::Other}};
  post.notes = "hidden note";
  post.open = "opened";
  post.url = "https://url.example";
  struct Case {
    const char* query;
    bool match;
  };
  const Case cases[] = {
      {"", true},
      {" \t ", true},
      {"blog post", true},       // both words in the kind's label
      {"read", true},            // a substring of "ready"
      {"STRASSE", false},        // lower-casing, not case folding
      {"STRAßE regen", true},
      {"rain CITY", true},
      {"mastodon", true},
      {"cover shot.png", true},  // a file's name
      {"secret", false},         // its folder is not searched
      {"hidden", false},         // nor the notes, id, app, date, open or url
      {"id-word", false},
      {"test", false},
      {"2026", false},
      {"opened", false},
      {"url", false},
      {"blog video", false},     // every word must occur
  };
  for (const Case& c : cases) EXPECT_EQ(post.matches(c.query), c.match) << c.query;
  // An empty network still leaves its place: parts never run together.
  Item bare = test_item("b", ItemKind::Social, ItemStatus::Planned);
  // If the parts were joined without a gap, this title could run into the kind's label and
  // "xsocial" would match.
  bare.title = "x";
  EXPECT_FALSE(bare.matches("xsocial"));
  EXPECT_TRUE(bare.matches("social post planned"));
}

// The last path is "a" followed by a NUL and ".mp4". Its tail is given with the length 5, because
// a string made from the bare literal would stop at the NUL.
TEST(ModifiedTime, MissingFilesAndCutPathsHaveNone) {
  LibraryEnv env;
  const fs::path file = env.temp() / "a";
  write_text(file, "");
  EXPECT_TRUE(modified_time(file));
  EXPECT_FALSE(modified_time(env.temp() / "b"));
  // The system would read "…/a" and answer for it.
  EXPECT_FALSE(modified_time(file.string() + std::string("\0.mp4", 5)));
}

}  // namespace
}  // namespace hearthframe::library
