/*
 * Checks which file stands for an item, how kinds and applications are named, and what opening an
 * item sets off. The opening tests run on a LibraryDesk, whose fake programs record how they were
 * started. The fixture's open() calls open_item_file and folds callback, started program and error
 * into one Outcome, which is compared as a whole. A request to another application travels as a
 * hand-off, which is written first and then taken by the receiver.
 */
#include "hearthframe/ui/library/item_actions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json_reader.h"
#include "hearthframe/handoff/handoff.h"
#include "support/library_views.h"

namespace hearthframe {
namespace {

namespace fs = std::filesystem;
using library::File;
using library::FileRole;
using library::Item;
using library::ItemKind;
using library::ItemStatus;
using sonivera::testing::LibraryDesk;
using sonivera::testing::test_item;
using sonivera::testing::write_text;

// Takes and returns the item by value, so a table's item can be completed inside an expression.
Item with_files(Item item, std::vector<File> files) {
  item.files = std::move(files);
  return item;
}

// The role decides before the position does. With a.mp3, v.mp4 and w.mp4, the audio file comes
// first in the list but loses to video; of the two videos the earlier one wins. Captions and other
// files are chosen when nothing of an earlier role is there.
TEST(PrimaryFile, TheFirstFileOfTheEarliestRoleElseTheFirstFile) {
  using R = FileRole;
  struct Case {
    const char* name;
    std::vector<File> files;
    std::optional<std::string> primary;
  };
  const Case cases[] = {
      {"no files", {}, std::nullopt},
      {"a thumbnail and a clip", {{"t.png", R::Thumbnail}, {"c.mp4", R::Clip}}, "c.mp4"},
      {"captions only", {{"a.srt", R::Captions}, {"b.srt", R::Captions}}, "a.srt"},
      {"other before source", {{"x.bin", R::Other}, {"take.wav", R::Source}}, "take.wav"},
      {"video before audio", {{"a.mp3", R::Audio}, {"v.mp4", R::Video}, {"w.mp4", R::Video}}, "v.mp4"},
      {"text before image", {{"p.png", R::Image}, {"t.txt", R::Text}}, "t.txt"},
      {"image before thumbnail", {{"t.png", R::Thumbnail}, {"p.png", R::Image}}, "p.png"},
  };
  for (const auto& c : cases) {
    const auto file = primary_file(with_files(test_item("x"), c.files));
    EXPECT_EQ(file ? std::optional<std::string>(file->path.string()) : std::nullopt, c.primary) << c.name;
  }
}

// The network matters for social posts alone: a blog post with network "x" stays "Blog post". A
// network without a label of its own is shown as it is stored. An absent network gives "Social
// post", but an empty one gives an empty label.
TEST(ItemTexts, KindLabelsAndApplicationNames) {
  struct KindCase {
    ItemKind kind;
    std::optional<std::string> network;
    std::string label;
  };
  const KindCase kinds[] = {
      {ItemKind::Video, std::nullopt, "Video"},       {ItemKind::Audio, std::nullopt, "Audio"},
      {ItemKind::Image, std::nullopt, "Image"},       {ItemKind::Blog, std::nullopt, "Blog post"},
      {ItemKind::Social, std::nullopt, "Social post"}, {ItemKind::Social, "x", "X"},
      {ItemKind::Social, "tiktok", "TikTok"},         {ItemKind::Social, "linkedin", "LinkedIn"},
      {ItemKind::Social, "instagram", "Instagram"},   {ItemKind::Social, "LinkedIn", "LinkedIn"},
      {ItemKind::Social, "X", "X"},                   {ItemKind::Social, "mastodon", "mastodon"},
      {ItemKind::Social, "", ""},                     {ItemKind::Blog, "x", "Blog post"},
  };
  for (const auto& c : kinds) {
    Item item = test_item("x", c.kind);
    item.network = c.network;
    EXPECT_EQ(kind_label(item), c.label) << c.network.value_or("no network");
  }
  // "library" marks items entered by hand and is no application. An unknown identifier passes
  // through unchanged, the empty one included.
  const std::pair<std::string, std::string> apps[] = {{"sonivera", "Sonivera"},   {"brightrove", "Brightrove"},
                                                      {"hollowmere", "Hollowmere"}, {"library", "Added by hand"},
                                                      {"Sonivera", "Sonivera"},   {"quill", "quill"},
                                                      {"", ""}};
  for (const auto& [app, name] : apps) EXPECT_EQ(app_display_name(app), name) << app;
}

// What opening an item did: nothing, this application's on_open, a program
// started (xdg-open with the file's URI, or a sibling), or an error.
struct Outcome {
  // The texts handed to on_open, in order. A list rather than a single text, so that a second call
  // would show.
  std::vector<std::string> opened;
  std::string started;  // program and arguments, or empty
  std::string error;
  bool operator==(const Outcome&) const = default;
};

// GoogleTest prints both sides of a failed comparison through this operator.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  out << "opened [";
  for (const auto& t : o.opened) out << t << ";";
  return out << "] started [" << o.started << "] error [" << o.error << "]";
}

class OpenItem : public ::testing::Test {
 protected:
  // Opens the item and reads what it started. When nothing should start,
  // xdg-open shows a marker file afterwards, so that reading never waits for
  // a program that was rightly not started: whatever ran first is what the
  // item started.
  Outcome open(const Item& item, bool starts) {
    Outcome out;
    // "sonivera" plays the application that is running, so items with that app are its own.
    const auto result = open_item_file("sonivera", item, [&](std::string text) { out.opened.push_back(text); });
    if (!result) out.error = result.error().text();
    if (!starts) EXPECT_TRUE(open_in_explorer(marker_));
    auto first = desk_.fakes.next();
    // Even when nothing was expected, a first start other than the marker's is recorded, so the
    // comparison fails and names the program.
    if (starts || first.args != std::vector<std::string>{uri(marker_)}) {
      out.started = first.program;
      for (const auto& a : first.args) out.started += " " + a;
    }
    return out;
  }
  // Adds the scheme and escapes nothing, so it suits paths without spaces or other characters that
  // a URI must encode.
  std::string uri(const fs::path& path) const { return "file://" + path.string(); }

  LibraryDesk desk_;
  // Declared after desk_, because members are initialised in order and this one creates its file
  // through the desk.
  fs::path marker_ = desk_.media_file("marker.txt");
};

// The order that the cases pin down: a plan without files does nothing, even with `open` set. Then
// this application's item with `open` goes to on_open, although it may have files. Then another
// application's item with `open` is handed over to that application. Then the primary file goes to
// xdg-open. What is left is an error. For "library" the file is used even if `open` is set.
TEST_F(OpenItem, TheFirstRuleThatAppliesDecides) {
  const fs::path take = desk_.media_file("take.wav");
  const fs::path clip = desk_.media_file("clip.mp4");
  const fs::path thumb = desk_.media_file("thumb.png");
  const fs::path brightrove = desk_.sibling("Brightrove", "brightrove");
  // Puts a fake program at the sibling's place, so that the hand-off case finds something to
  // start.
  desk_.fakes.add_at(brightrove);
  const std::string xdg = desk_.xdg_open().string();

  auto item = [](std::string app, ItemStatus status, std::string open, std::vector<File> files) {
    Item i = test_item(app + ":" + open, ItemKind::Audio, status);
    i.app = std::move(app);
    i.open = std::move(open);
    i.files = std::move(files);
    return i;
  };
  const std::vector<File> source{{take, FileRole::Source}};
  struct Case {
    const char* name;
    Item item;
    Outcome outcome;
  };
  const Case cases[] = {
      {"a plan of this application without files", item("sonivera", ItemStatus::Planned, "/a.wav", {}), {}},
      {"a plan of another application without files", item("brightrove", ItemStatus::Planned, "take 3", {}), {}},
      {"this application's item with open and files", item("sonivera", ItemStatus::Ready, "/a.wav", source),
       {{"/a.wav"}, "", ""}},
      {"this application's plan with open, no files", item("sonivera", ItemStatus::Planned, "/b.wav", {}), {}},
      {"this application's item with open, no files", item("sonivera", ItemStatus::Ready, "/b.wav", {}),
       {{"/b.wav"}, "", ""}},
      {"added by hand with files and open", item("library", ItemStatus::Ready, "/elsewhere.wav", source),
       {{}, xdg + " " + uri(take), ""}},
      {"a planned idea added by hand with files", item("library", ItemStatus::Planned, "", source),
       {{}, xdg + " " + uri(take), ""}},
      {"another application's item with open", item("brightrove", ItemStatus::Ready, "take 3", source),
       {{}, brightrove.string(), ""}},
      {"another application's item without open, with a file", item("brightrove", ItemStatus::Ready, "", source),
       {{}, xdg + " " + uri(take), ""}},
      {"neither files nor open", item("brightrove", ItemStatus::Ready, "", {}), {{}, "", "It has no file to open."}},
      {"a thumbnail and a clip", item("library", ItemStatus::Ready, "", {{thumb, FileRole::Thumbnail}, {clip, FileRole::Clip}}),
       {{}, xdg + " " + uri(clip), ""}},
  };
  // Whether a start is awaited follows from the expected outcome, so a case can't state the two
  // differently.
  for (const auto& c : cases) EXPECT_EQ(open(c.item, !c.outcome.started.empty()), c.outcome) << c.name;
  // The hand-off the other application was started for.
  const auto request = take_handoff("brightrove", "open");
  ASSERT_TRUE(request);
  ASSERT_TRUE(request->find("open") && request->find("open")->is_string());
  // The started program gets no arguments; what it should open reaches it through this request.
  EXPECT_EQ(request->find("open")->as_string(), "take 3");
  EXPECT_EQ(request->find("from")->as_string(), "sonivera");
}

// The application is installed here, so the failed write is the one thing that can keep it from
// starting.
TEST_F(OpenItem, AHandOffThatCannotBeWrittenIsTheMessageAndStartsNothing) {
  desk_.fakes.add_at(desk_.sibling("Brightrove", "brightrove"));
  fs::create_directories(desk_.handoff_folder().parent_path());
  // A plain file at the folder's path keeps the folder from being created, which makes the write
  // fail.
  write_text(desk_.handoff_folder(), "a file where the folder belongs");
  // The same call made directly yields the error to expect, so the test doesn't have to spell out
  // its wording.
  const auto expected = write_handoff("brightrove", "open", "sonivera", sonivera::json::Object{{"open", "take 3"}});
  ASSERT_FALSE(expected);

  Item item = test_item("brightrove:take 3");
  item.app = "brightrove";
  item.open = "take 3";
  EXPECT_EQ(open(item, false), (Outcome{{}, "", expected.error().text()}));
}

// Nothing is placed at the sibling's path, so the start fails after the hand-off was written. The
// request is not taken back.
TEST_F(OpenItem, AnotherApplicationThatIsNotInstalledSaysSo) {
  Item item = test_item("hollowmere:post");
  item.app = "hollowmere";
  item.open = "post";
  const Outcome got = open(item, false);
  EXPECT_EQ(got.started, "");
  // Compares the beginning alone; the address that follows is left open.
  EXPECT_EQ(got.error.rfind("Hollowmere isn't installed: get it at ", 0), 0u) << got.error;
  EXPECT_TRUE(fs::exists(desk_.handoff_folder() / "hollowmere-open.json")) << "the hand-off stays";
}

}  // namespace
}  // namespace hearthframe
