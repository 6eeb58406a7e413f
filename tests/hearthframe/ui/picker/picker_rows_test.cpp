/*
 * Checks how library items become picker rows: which files fit, how each row is scored and
 * labelled, how rows are ordered, and which of them a search keeps. Tests build items in memory,
 * but their files are real ones in a temporary folder, because a file that is missing on disk
 * gives no row. Most start from a plain item that scores zero and change one thing, so the
 * expected number belongs to that change. The current time is passed in as a fixed value. A
 * separate test covers the splitting of text into keywords, the form that post words are compared
 * in.
 */
#include "hearthframe/ui/picker/picker_rows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace hearthframe {
namespace {

namespace fs = std::filesystem;
using library::File;
using library::FileRole;
using library::Item;
using library::ItemKind;
using library::ItemStatus;
using sonivera::testing::TempDir;
using sonivera::testing::write_text;

// Seconds, like the items' update times; with a fixed value the limits of a day and a week can be
// hit exactly.
constexpr uint64_t kNow = 1'793'869'200;
// 2,592,000 seconds, beyond the week that still scores.
constexpr uint64_t kMonth = 30 * 86'400;

class PickerRowsTest : public ::testing::Test {
 protected:
  // An empty file in the test's folder; its path.
  fs::path file(const std::string& name) const {
    write_text(dir_ / name, "");
    return dir_ / name;
  }
  // An item of the calling application that earns no reason: posted, old,
  // without links.
  static Item plain(std::string id, std::vector<File> files, std::string title = "Take") {
    Item item;
    item.id = std::move(id);
    // The same application as in props(), otherwise the item would earn the 5 points for coming
    // from another one.
    item.app = "sonivera";
    item.kind = ItemKind::Audio;
    item.title = std::move(title);
    item.status = ItemStatus::Posted;
    item.files = std::move(files);
    item.date = "2026-10-01";
    item.updated = kNow - kMonth;
    return item;
  }
  static FilePickerProps props() { return picker_props("Open", "sonivera"); }

  TempDir dir_;
};

std::vector<std::string> labels(const std::vector<PickRow>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.label);
  return out;
}

TEST_F(PickerRowsTest, EachReasonScoresAndTheStrongestIsShown) {
  const fs::path a = file("a.wav");
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(Item&);
    std::vector<std::string> post_words;
    std::optional<std::string> reason;
    int32_t score;
  };
  // Each matching post word gives 12 points, for at most four words: five matches would make 60
  // but score 48. In "The walk of an ox" only "walk" counts, since "Walk" is not lower case, "ox"
  // is too short and "the" is a stop word, so the score is 12. The time limits are exclusive:
  // exactly 86,400 seconds ago is no longer today (8 points, not 14), and exactly 604,800 seconds
  // ago scores nothing.
  const Case cases[] = {
      {"nothing", [](Item&) {}, {}, std::nullopt, 0},
      {"five post words count four",
       [](Item& i) {
         i.title = "Morning walk by the river";
         i.tags = {"birds", "spring"};
       },
       {"morning", "walk", "river", "birds", "spring"},
       "Matches this post",
       48},
      {"post words: exact, lower case, no short or stop words",
       [](Item& i) { i.title = "The walk of an ox"; },
       {"Walk", "ox", "the", "walk"},
       "Matches this post",
       12},
      {"updated in the future is today", [](Item& i) { i.updated = kNow + 500; }, {}, "Made today", 14},
      {"a day ago is this week", [](Item& i) { i.updated = kNow - 86'400; }, {}, "This week", 8},
      {"a week ago is neither", [](Item& i) { i.updated = kNow - 604'800; }, {}, std::nullopt, 0},
      {"ready, unused, a month old",
       [](Item& i) { i.status = ItemStatus::Ready; },
       {},
       "Not used yet",
       25},
      {"queued with a link is used", [](Item& i) {
         // Neither ready (10) nor unused (15), so the total stays 0.
         i.status = ItemStatus::Queued;
         i.links = {{"hollowmere", "Draft", "d1"}};
       },
       {},
       std::nullopt,
       0},
      {"another app's only reason is not shown", [](Item& i) { i.app = "brightrove"; }, {}, std::nullopt, 5},
      {"an item added by hand is from no other app", [](Item& i) { i.app = "library"; }, {}, std::nullopt, 0},
      {"today (14) beside ready (10) and unused (15): the strongest shows",
       [](Item& i) {
         // All three add up, 10 + 15 + 14 = 39, but only one reason is shown, and 15 for unused
         // beats 14 for today.
         i.status = ItemStatus::Ready;
         i.updated = kNow;
         i.links = {};
       },
       {},
       "Not used yet",
       39},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so no change carries over to the next.
    Item item = plain("i", {{a, FileRole::Audio}});
    c.change(item);
    auto rows = picker_rows({item}, kNow, picker_props_post_words(props(), c.post_words));
    // Stops the test before the first row is read from an empty list.
    ASSERT_EQ(rows.size(), 1u) << c.name;
    EXPECT_EQ(rows[0].reason, c.reason) << c.name;
    EXPECT_EQ(rows[0].score, c.score) << c.name;
  }
}

TEST_F(PickerRowsTest, TheRoleOrderGivesABonusAndOrdersTheRows) {
  Item item = plain("i", {{file("v.mp4"), FileRole::Video}, {file("s.wav"), FileRole::Source},
                          {file("a.mp3"), FileRole::Audio}, {file("t.png"), FileRole::Thumbnail}});
  // The bonus is 6 points per place counted from the end of the role list: with three roles the
  // first gets 18, the second 12 and the last 6. The item lists its video first, so the order of
  // the rows comes from the bonus.
  auto rows = picker_rows({item}, kNow, picker_props_roles(props(), {FileRole::Source, FileRole::Audio, FileRole::Video}));
  ASSERT_EQ(rows.size(), 3u) << "the thumbnail does not fit";
  EXPECT_EQ(rows[0].role, FileRole::Source);
  EXPECT_EQ(rows[0].score, 18);
  EXPECT_EQ(rows[1].role, FileRole::Audio);
  EXPECT_EQ(rows[1].score, 12);
  EXPECT_EQ(rows[2].role, FileRole::Video);
  EXPECT_EQ(rows[2].score, 6);
  EXPECT_EQ(picker_rows({item}, kNow, props()).size(), 4u) << "no roles: every role fits, no bonus";
}

TEST_F(PickerRowsTest, EqualScoresPutTheLaterDayFirstElseKeepTheLibraryOrder) {
  // All three items score 0, which leaves the day and then the order of the input to decide.
  // "Early" and "Twin" share a day and must keep their places, so the sort has to be stable.
  Item early = plain("early", {{file("e.wav"), FileRole::Audio}}, "Early");
  early.date = "2026-10-01";
  Item late = plain("late", {{file("l.wav"), FileRole::Audio}}, "Late");
  late.date = "2026-10-02T08:00";
  Item twin = plain("twin", {{file("t.wav"), FileRole::Audio}}, "Twin");
  twin.date = "2026-10-01";
  const auto rows = picker_rows({early, late, twin}, kNow, props());
  EXPECT_EQ(labels(rows), (std::vector<std::string>{"Late", "Early", "Twin"}));
  // The day is the first ten characters of the date; the time plays no part.
  EXPECT_EQ(rows[0].day, "2026-10-02");
}

TEST_F(PickerRowsTest, ExtensionsFitInAnyLetterCase) {
  // "README" has no extension, and neither has ".mp3", since std::filesystem takes a leading dot
  // as part of the name. With "mp3" asked for, only "LOUD.MP3" fits.
  Item item = plain("i", {{file("LOUD.MP3"), FileRole::Audio}, {file("quiet.ogg"), FileRole::Audio},
                          {file("README"), FileRole::Audio}, {file(".mp3"), FileRole::Audio}});
  EXPECT_EQ(picker_rows({item}, kNow, picker_props_extensions(props(), {"mp3"})).size(), 1u);
  EXPECT_EQ(picker_rows({item}, kNow, picker_props_extensions(props(), {"mp3", "ogg"})).size(), 2u);
  EXPECT_EQ(picker_rows({item}, kNow, props()).size(), 4u) << "no extensions: files without one fit too";
}

TEST_F(PickerRowsTest, LabelsNameTheFileWhenTheTitleCannot) {
  // Two files of the same role would get the same label, so each adds its file name without the
  // extension. An audio and a video file can be told apart by their role, so "Song" is enough for
  // both, and a title of spaces gives way to the file name.
  Item two = plain("two", {{file("left.wav"), FileRole::Audio}, {file("right.wav"), FileRole::Audio}}, "Duet");
  Item mixed = plain("mixed", {{file("song.mp3"), FileRole::Audio}, {file("song.mp4"), FileRole::Video}}, "Song");
  Item blank = plain("blank", {{file("field-notes.flac"), FileRole::Audio}}, "  ");
  blank.network = "Podcast";
  blank.tags = {"birds", "dawn"};
  // Scores and days are all equal, so the rows keep the input order, and the fixed positions used
  // below rely on that.
  const auto rows = picker_rows({two, mixed, blank}, kNow, props());
  EXPECT_EQ(labels(rows), (std::vector<std::string>{"Duet \u00b7 left", "Duet \u00b7 right", "Song", "Song",
                                                    "field-notes"}));
  EXPECT_EQ(rows[4].meta, "Audio \u00b7 Podcast \u00b7 birds, dawn");
  // The item's kind is audio; the word comes from the role of this one file.
  EXPECT_EQ(rows[3].meta, "Video");
  // "flac" appears in neither label nor details, only in the file name.
  EXPECT_EQ(labels(picker_search_filter(rows, "flac")), std::vector<std::string>{"field-notes"});
}

TEST_F(PickerRowsTest, TheCurrentFileIsNotOfferedAndItsSiblingsAreTheSameRecording) {
  const fs::path take = file("take.wav");
  const fs::path copy = file("take-copy.mp3");
  // Never created, so it stands for a file that has been deleted.
  const fs::path gone = dir_ / "gone.wav";
  const fs::path linked = dir_ / "linked.mp3";
  // The excluded path is a link to the other item's file, so leaving that file out takes a
  // comparison of the files behind the paths, not of their spelling.
  fs::create_symlink(file("real.mp3"), linked);
  Item item = plain("i", {{take, FileRole::Source}, {copy, FileRole::Audio}, {gone, FileRole::Audio}});
  Item other = plain("o", {{dir_ / "real.mp3", FileRole::Audio}}, "Other");
  // The extra "." spells the current file differently from the item's own path, and it must still
  // be recognised.
  auto p = picker_props_exclude(picker_props_current(props(), dir_ / "." / "take.wav"), {linked});
  const auto rows = picker_rows({item, other}, kNow, p);
  ASSERT_EQ(rows.size(), 1u) << "current, missing and excluded files give no row";
  EXPECT_EQ(rows[0].path, copy);
  EXPECT_EQ(rows[0].reason, "Same recording");
  // Sharing an item with the current file is worth 100 points, more than the 48 that post words
  // can give.
  EXPECT_EQ(rows[0].score, 100);
}

TEST_F(PickerRowsTest, RowsCarryTheItemsTextsAndLinks) {
  Item item = plain("i", {{file("a.wav"), FileRole::Audio}});
  item.date = "2026-11-04T09:00";
  item.links = {{"hollowmere", "Spring post", "p1"}, {"hollowmere", "Newsletter", "p2"}};
  item.kind = ItemKind::Video;
  Item odd = plain("odd", {{file("b.wav"), FileRole::Audio}});
  odd.date = "2026-11-0\u00e9x";  // byte 10 falls inside a character
  Item empty = plain("empty", {{file("c.wav"), FileRole::Audio}});
  empty.date = "";
  // Equal scores again, so the days decide as text. The first byte of the accented letter ranks
  // above "4", which puts the odd date first, and the empty one comes last.
  const auto rows = picker_rows({item, odd, empty}, kNow, props());
  ASSERT_EQ(rows.size(), 3u);
  // A cut after ten bytes would split the accented letter, so the text is kept whole.
  EXPECT_EQ(rows[0].day, "2026-11-0\u00e9x");
  EXPECT_EQ(rows[1].day, "2026-11-04");
  EXPECT_EQ(rows[1].links, (std::vector<std::string>{"Spring post", "Newsletter"}));
  EXPECT_EQ(rows[1].item_id, "i");
  // Here the row carries the item's kind, even though its file has the audio role.
  EXPECT_EQ(rows[1].kind, ItemKind::Video);
  EXPECT_EQ(rows[2].day, "");
}

TEST(TextKeywords, CutLowerCaseAndDropShortStopAndRepeatedWords) {
  struct Case {
    const char* text;
    std::vector<std::string> keywords;
  };
  // Punctuation, hyphens, apostrophes and underscores all separate words, so "ox-cart" gives "ox",
  // dropped as too short, and "cart". Length counts letters, not bytes, and three are enough, as
  // "123" shows. Accented capitals are lowered too, which makes "ÉTÉ" and "été" one word, and
  // "pour" is dropped as a stop word.
  const Case cases[] = {
      {"The Walk, and the WALK again: a 4k ox-cart", {"walk", "again", "cart"}},
      {"ÉTÉ à Paris — l'été pour vous", {"été", "paris", "vous"}},
      {"Straße_123 2024", {"straße", "123", "2024"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(text_keywords(c.text), c.keywords) << c.text;
}

TEST_F(PickerRowsTest, TheSearchLooksAtLabelMetaAppIdAndFileName) {
  Item night = plain("b", {{file("NW-01.mov"), FileRole::Video}}, "Night walk");
  night.app = "brightrove";
  Item hand = plain("h", {{file("found.wav"), FileRole::Audio}}, "Found sound");
  hand.app = "library";
  // The night walk scores 5 for its other application and the found sound 0, which fixes the order
  // that the blank query returns.
  const auto rows = picker_rows({night, hand}, kNow, props());
  ASSERT_EQ(rows.size(), 2u);
  struct Case {
    const char* query;
    std::vector<std::string> labels;
  };
  // The query is split at spaces, and every word must occur somewhere in the same row, in any
  // letter case. "BRIGHT  walk" finds one word in the application id and the other in the label;
  // "walk sound" fails because each word fits a different row. "Added" finds nothing, since the
  // heading for items added by hand is not searched, but their id "library" is.
  const Case cases[] = {
      {"BRIGHT  walk", {"Night walk"}},
      {"Added", {}},
      {"library", {"Found sound"}},
      {"nw-01.MOV video", {"Night walk"}},
      {"  ", {"Night walk", "Found sound"}},
      {"walk sound", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(labels(picker_search_filter(rows, c.query)), c.labels) << c.query;
}

}  // namespace
}  // namespace hearthframe
