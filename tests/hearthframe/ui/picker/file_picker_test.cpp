/*
 * Mounts the file picker in a test host and checks it from outside, through the HTML it renders
 * and the calls it makes. Tests usually put items into a temporary library through the desk, mount
 * the picker under a small root component, and send it keys, clicks, drags or file choices. What
 * the picker reports back collects in one log of picks, closes and keys, so later checks in a test
 * count on top of earlier ones. Library changes made after mounting need the host's clock moved on
 * before the picker's poll sees them. The last test covers the plain function that builds the
 * accept attribute.
 */
#include "hearthframe/ui/picker/file_picker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "hearthframe/library/item_file.h"
#include "support/library_views.h"
#include "support/picker_root.h"
#include "ui/test_host.h"

namespace hearthframe {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using library::FileRole;
using library::Item;
using library::ItemKind;
using library::ItemStatus;
using sonivera::testing::kTestNow;
using sonivera::testing::LibraryDesk;
using sonivera::testing::app_picker_props;
using sonivera::testing::NoLibraryFolder;
using sonivera::testing::picker_root;
using sonivera::testing::PickerLog;
using sonivera::testing::PickerRootProps;
using Paths = std::vector<fs::path>;

// 30 days are 2,592,000 seconds, well past the week (604,800 seconds) in which an update still
// earns a reason, so items get no reason from their age unless a test passes a newer time.
constexpr uint64_t kMonthAgo = kTestNow - 30 * 86'400;

// Gives each test its own library, log and host. Items are added through the desk, the picker is
// mounted once, and nodes are then looked up by selector or by row title.
class FilePickerTest : public ::testing::Test {
 protected:
  // The root gets a pointer to the fixture's log, so picks and closes can be read after each
  // event. Items added before this call are there on the first render; later ones wait for the
  // poll.
  void mount(FilePickerProps props = app_picker_props()) {
    host_.mount(ui::component(picker_root, PickerRootProps{&log_, std::move(props)}));
  }

  // An item with one file in the desk's media folder; its file's path.
  fs::path add(const std::string& title, const std::string& app, ItemStatus status, FileRole role,
               const std::string& date, uint64_t updated = kMonthAgo, const std::string& ext = "wav") {
    // The id is built from application and title, so two items of one application need different
    // titles. The file name comes from the title too, which is why tests can write a path such as
    // "Ready source.wav" by hand.
    Item item;
    item.id = app + ":" + title;
    item.app = app;
    // Only the video role makes a video item; sources, audio and even text files count as audio
    // here.
    item.kind = role == FileRole::Video ? ItemKind::Video : ItemKind::Audio;
    item.title = title;
    item.status = status;
    item.date = date;
    item.updated = updated;
    item.files = {{desk_.media_file(title + "." + ext), role}};
    desk_.add(item);
    return item.files[0].path;
  }

  // The seven items of the sections' tests, by score: two ready ones (a
  // reason each), another application's (none shown), one of this week,
  // and three old ones, of which the one added by hand sorts second by day.
  void add_seven() {
    // The seventh item is added last and shares its score with "Old one" and "Found". The days, 3,
    // 2 and 1 November, then decide the order: "Old one", "Found", "Old two".
    add_six();
    add("Old two", "sonivera", ItemStatus::Posted, FileRole::Audio, "2026-11-01");
  }
  // Stops one row short of the seven at which headings appear, so a test can cross that limit
  // while the picker is open.
  void add_six() {
    add("Ready source", "sonivera", ItemStatus::Ready, FileRole::Source, "2026-10-20");
    add("Ready audio", "sonivera", ItemStatus::Ready, FileRole::Audio, "2026-10-21");
    add("Bright take", "brightrove", ItemStatus::Posted, FileRole::Source, "2026-10-22");
    add("Fresh", "sonivera", ItemStatus::Posted, FileRole::Audio, "2026-10-23", kTestNow - 2 * 86'400);
    add("Old one", "sonivera", ItemStatus::Posted, FileRole::Audio, "2026-11-03");
    add("Found", "library", ItemStatus::Posted, FileRole::Audio, "2026-11-02");
  }

  // The list as headings ("# Suggested") and row titles, in page order.
  std::vector<std::string> listing() const {
    // Kept in a named string because the regex iterators point into it for the whole loop.
    const std::string html = host_.html(host_.find(".hearth-pick-list"));
    // One pattern with two alternatives keeps headings and titles in the order they have on the
    // page; two separate searches would lose it. Exactly one group takes part in a match, so
    // testing the first group tells a heading from a title.
    static const std::regex piece(
        "<h3 class=\"hearth-pick-section\">([^<]*)</h3>|<div class=\"hearth-pick-title\">([^<]*)</div>");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), piece); it != std::sregex_iterator(); ++it)
      out.push_back((*it)[1].matched ? "# " + (*it)[1].str() : (*it)[2].str());
    return out;
  }
  // Looks the row up by its exact title on every call, so a test can ask again after a render. A
  // missing title records a failure but does not stop the test, which goes on with node 0, the
  // host's value for nothing found.
  uint32_t row(const std::string& title) const {
    for (uint32_t n : host_.find_all(".hearth-pick-row"))
      if (host_.text(host_.find_in(n, ".hearth-pick-title")) == title) return n;
    ADD_FAILURE() << "no row " << title;
    return 0;
  }
  uint32_t search() const { return host_.find("input.hearth-lib-search"); }
  std::string text(const char* selector) const { return host_.text(host_.find(selector)); }
  // Checks for node 0 before reading, so an absent error line gives an empty string and tests can
  // compare with "" for no error.
  std::string error_line() const {
    const uint32_t line = host_.find("p.hearth-lib-error");
    return line ? host_.text(line) : "";
  }

  // The order matters on destruction, which runs from the last member to the first: the host with
  // the mounted picker goes before the log its root points to, and before the desk with the
  // library.
  LibraryDesk desk_;
  PickerLog log_;
  ui::TestHost host_;
};

// One mounted picker goes through both layouts, so the test also covers the switch from six rows
// to seven, and back to the full list once a search is cleared.
TEST_F(FilePickerTest, SixRowsNeedNoHeadingsAndSevenGetSuggestions) {
  add_six();
  mount();
  EXPECT_EQ(listing(), (std::vector<std::string>{"Ready source", "Ready audio", "Fresh", "Old one", "Bright take",
                                                 "Found"}))
      << "no headings, but still in sections: Sonivera, Brightrove, Added by hand";

  // Written to the library behind the open picker's back, so the row can only arrive through the
  // poll that the next line sets off.
  add("Old two", "sonivera", ItemStatus::Posted, FileRole::Audio, "2026-11-01");
  host_.advance(1s);  // the picker's own poll
  // A suggested row moves out of its own section instead of showing twice. "Bright take" was
  // Brightrove's only row, so that heading disappears, while "Fresh" has a reason but ranks fourth
  // and stays under Sonivera.
  EXPECT_EQ(listing(), (std::vector<std::string>{"# Suggested", "Ready source", "Ready audio", "Bright take",
                                                 "# Sonivera", "Fresh", "Old one", "Old two", "# Added by hand",
                                                 "Found"}))
      << "three of the first four show a reason, so the first three rows are suggested";
  EXPECT_EQ(host_.text(host_.find_in(row("Ready source"), ".hearth-pick-reason")), "Not used yet");
  // Rank alone put this row among the suggestions: being from another application adds to the
  // score but is not shown as a reason.
  EXPECT_EQ(host_.find_in(row("Bright take"), ".hearth-pick-reason"), 0u);

  struct Case {
    const char* query;
    std::vector<std::string> listing;
  };
  // A query drops the suggestions, and headings depend on how many rows are left. "o" keeps all
  // seven ("Fresh" has no o in its title, but its application id "sonivera" does), so the sections
  // stay and Brightrove gets its row back. "old" leaves two rows, too few for headings. The empty
  // query restores the first layout.
  const Case cases[] = {
      {"o", {"# Sonivera", "Ready source", "Ready audio", "Fresh", "Old one", "Old two", "# Brightrove", "Bright take",
             "# Added by hand", "Found"}},
      {"old", {"Old one", "Old two"}},
      {"", {"# Suggested", "Ready source", "Ready audio", "Bright take", "# Sonivera", "Fresh", "Old one", "Old two",
            "# Added by hand", "Found"}},
  };
  for (const auto& c : cases) {
    host_.type_text(search(), c.query);
    EXPECT_EQ(listing(), c.listing) << c.query;
  }
  // The message quotes the query as typed, with its outer spaces.
  host_.type_text(search(), "  no such  ");
  EXPECT_EQ(listing(), std::vector<std::string>{});
  EXPECT_EQ(text("p.hearth-pick-empty"), "Nothing matches \u201c  no such  \u201d.");
}

TEST_F(FilePickerTest, ARowShowsItsKindTextsDraftsReasonAndStatus) {
  Item item;
  item.id = "hollowmere:walk";
  item.app = "brightrove";
  item.kind = ItemKind::Video;
  item.title = "Night walk";
  item.status = ItemStatus::Ready;
  item.network = "YouTube";
  item.tags = {"city", "night"};
  item.links = {{"hollowmere", "Spring post", "p1"}, {"hollowmere", "Newsletter", "p2"}};
  // Only the day reaches the row; the time after the T is cut off.
  item.date = "2026-11-04T21:00";
  // An hour old counts as today. The item is ready, but its two links mean it is in use, so "Not
  // used yet" does not apply and "Made today" is the strongest reason left.
  item.updated = kTestNow - 3600;
  item.files = {{desk_.media_file("walk.mp4"), FileRole::Video}};
  desk_.add(item);
  mount();
  // Compares the whole row, so a change to a class, an attribute or the order of the parts shows
  // up here. The link titles go into the tooltip one per line, while the visible text only counts
  // them.
  EXPECT_EQ(host_.html(host_.find(".hearth-pick-row")),
            "<div class=\"hearth-pick-row\" role=\"button\" tabindex=\"0\">"
            "<span class=\"hearth-pick-kind hearth-pick-video\">\u25b6</span>"
            "<div class=\"hearth-pick-main\"><div class=\"hearth-pick-title\">Night walk</div>"
            "<div class=\"hearth-pick-meta\"><span>Video \u00b7 YouTube \u00b7 city, night</span><span>Brightrove</span>"
            "<span>2026-11-04</span><span class=\"hearth-pick-used\" title=\"Spring post\nNewsletter\">In 2 drafts</span>"
            "</div></div><span class=\"hearth-pick-reason\">Made today</span>"
            "<span class=\"hearth-dot hearth-status-ready\" title=\"Ready\"></span>"
            "<button class=\"hearth-pick-where\" title=\"Show it in the file manager\">\u2315</button></div>");
  EXPECT_EQ(text(".hearth-pick-head h2"), "Open a recording to split");
  EXPECT_EQ(host_.attr(host_.find(".hearth-pick-close"), "title"), "Close (Esc)");
  EXPECT_EQ(host_.focused(), search()) << "the search field has the keyboard once the picker is up";
  // An attribute without a value is checked by its presence, since the host tells a missing
  // attribute from an empty one.
  EXPECT_TRUE(host_.attr(search(), "autofocus"));
  EXPECT_TRUE(host_.errors().empty());
}

TEST_F(FilePickerTest, EnterPicksTheTopRowEscapeClosesAndNoKeyReachesTheApplication) {
  add_seven();
  const fs::path top = desk_.media() / "Ready source.wav";
  mount();
  // A prevented default would keep the letter out of the search field, so the picker must leave
  // ordinary keys alone even though it stops them from travelling further.
  EXPECT_FALSE(host_.key(search(), {"a", "KeyA"}).default_prevented) << "typing still types";
  host_.key(search(), {"Enter", "Enter"});
  // Each entry in the log is one pick with its list of paths, so this expects one call holding one
  // file.
  EXPECT_EQ(log_.picks, std::vector<Paths>{{top}});
  host_.key(search(), {"Escape", "Escape"});
  EXPECT_EQ(log_.closes, 1);

  host_.type_text(search(), "old");
  // Sent to the row instead of the field. The total of two picks checked further down shows that
  // this Enter picked once, not once for the row and again for the window.
  host_.key(row("Old one"), {"Enter", "Enter"});
  EXPECT_EQ(log_.picks.back(), Paths{desk_.media() / "Old one.wav"}) << "the first row left by the search";
  host_.type_text(search(), "nothing at all");
  host_.key(search(), {"Enter", "Enter"});
  EXPECT_EQ(log_.picks.size(), 2u) << "nothing to pick";
  // Covers all the keys above, the plain letter as well as Enter and Escape: none of them got past
  // the picker to the root around it.
  EXPECT_TRUE(log_.root_keys.empty());
}

TEST_F(FilePickerTest, InMultipleModeRowsAreMarkedAndAddedTogether) {
  // Ready, so it ranks above "A take", and it is also clicked first. The result {a, b} therefore
  // follows neither the list nor the clicks, only the paths.
  const fs::path b = add("B take", "sonivera", ItemStatus::Ready, FileRole::Audio, "2026-11-01");
  const fs::path a = add("A take", "sonivera", ItemStatus::Posted, FileRole::Audio, "2026-11-02");
  mount(picker_props_multiple(app_picker_props(), true));
  // Finds the button again for each check, so none of them relies on a node from before the last
  // click.
  const auto add_button = [&] { return host_.find(".hearth-pick-foot button.hearth-chip"); };
  EXPECT_EQ(host_.text(add_button()), "Add");
  EXPECT_TRUE(host_.attr(add_button(), "disabled"));
  host_.key(search(), {"Enter", "Enter"});
  EXPECT_TRUE(log_.picks.empty()) << "Enter picks nothing when rows are marked";

  host_.click(row("B take"));
  EXPECT_EQ(host_.text(add_button()), "Add 1 file");
  EXPECT_EQ(host_.attr(row("B take"), "class"), "hearth-pick-row hearth-on");
  // A second click takes the mark away again, and the button returns to its bare label.
  host_.click(row("B take"));
  EXPECT_EQ(host_.text(add_button()), "Add");
  EXPECT_EQ(host_.attr(row("B take"), "class"), "hearth-pick-row");
  host_.click(row("B take"));
  host_.click(row("A take"));
  EXPECT_EQ(host_.text(add_button()), "Add 2 files");
  EXPECT_FALSE(host_.attr(add_button(), "disabled"));
  // Marking alone reports nothing; the paths go out together in a single pick when the button is
  // clicked.
  EXPECT_TRUE(log_.picks.empty());
  host_.click(add_button());
  EXPECT_EQ(log_.picks, (std::vector<Paths>{{a, b}})) << "in path order";
}

TEST_F(FilePickerTest, TheFileManagerButtonShowsTheFileWithoutPickingIt) {
  const fs::path take = add("Take", "sonivera", ItemStatus::Ready, FileRole::Audio, "2026-11-01");
  mount();
  host_.click(host_.find(".hearth-pick-where"));
  // The desk stands in for the system's programs, so the click is checked by which program was
  // started, and no file manager opens.
  EXPECT_EQ(desk_.fakes.next().program, desk_.xdg_open().string());
  EXPECT_TRUE(log_.picks.empty());
  EXPECT_EQ(error_line(), "");
  // The clock stands still from here on, so the picker has not polled and the row of the deleted
  // file is still there to click. The button has to notice by itself that the file is gone.
  fs::remove(take);
  host_.click(host_.find(".hearth-pick-where"));
  EXPECT_EQ(error_line(), take.string() + " isn't there any more.");
  EXPECT_TRUE(log_.picks.empty());
}

// The picker only asks to be closed and the root only counts the requests. It therefore stays
// mounted after the click on the shade, and the close button can be tried next.
TEST_F(FilePickerTest, ClicksInsideTheWindowKeepItTheShadeAndTheCloseButtonClose) {
  add("Take", "sonivera", ItemStatus::Ready, FileRole::Audio, "2026-11-01");
  mount();
  host_.click(host_.find(".hearth-pick-window"));
  host_.click(host_.find(".hearth-pick-head h2"));
  host_.click(host_.find(".hearth-pick-foot"));
  EXPECT_EQ(log_.closes, 0);
  host_.click(host_.find(".hearth-pick-backdrop"));
  EXPECT_EQ(log_.closes, 1);
  host_.click(host_.find(".hearth-pick-close"));
  EXPECT_EQ(log_.closes, 2);
  EXPECT_TRUE(log_.picks.empty());
}

TEST_F(FilePickerTest, TheFooterShowsTheHoveredPathUntilThePointerLeavesTheList) {
  const fs::path one = add("One", "sonivera", ItemStatus::Ready, FileRole::Audio, "2026-11-02");
  const fs::path two = add("Two", "sonivera", ItemStatus::Ready, FileRole::Audio, "2026-11-01");
  mount();
  EXPECT_EQ(text(".hearth-pick-path"), "Files stay where each app keeps them.");
  host_.mouse(row("One"), ui::EventKind::MouseEnter, {});
  EXPECT_EQ(text(".hearth-pick-path"), one.string());
  host_.mouse(row("Two"), ui::EventKind::MouseEnter, {});
  EXPECT_EQ(text(".hearth-pick-path"), two.string());
  // The leave event goes to the list, not to a row. Moving from row to row swaps one path for the
  // other, and the hint comes back only when the pointer leaves the whole list.
  host_.mouse(host_.find(".hearth-pick-list"), ui::EventKind::MouseLeave, {});
  EXPECT_EQ(text(".hearth-pick-path"), "Files stay where each app keeps them.");
}

TEST_F(FilePickerTest, AnEmptyLibrarySaysWhereFilesComeFromAndStillOffersTheDisk) {
  // The library does hold an item, but its text file does not fit what this picker asks for. The
  // empty message depends on the rows that fit, not on the number of items.
  add("A note", "sonivera", ItemStatus::Ready, FileRole::Text, "2026-11-01", kMonthAgo, "txt");
  mount();
  EXPECT_EQ(host_.html(host_.find("div.hearth-pick-empty")),
            "<div class=\"hearth-pick-empty\"><p>Nothing in the library fits yet.</p><p>What Brightrove, Sonivera and "
            "Hollowmere make shows here on its own. Drop a file here or choose one from the disk below.</p></div>");
  const uint32_t disk = host_.find("label.hearth-pick-disk");
  EXPECT_EQ(host_.text(disk), "From the disk\u2026");
  EXPECT_EQ(host_.attr(disk, "title"), "Choose a file that isn't in the library yet");
  // The file input is hidden inside its label, and a click on a label activates the input it
  // contains, so the label serves as the button.
  const uint32_t input = host_.find_in(disk, "input");
  EXPECT_EQ(host_.attr(input, "type"), "file");
  EXPECT_EQ(host_.attr(input, "accept"), ".mp3,.wav,.m4a,.aac,.flac,.ogg,.mp4,.mov");
  EXPECT_TRUE(host_.attr(input, "hidden"));
  EXPECT_FALSE(host_.attr(input, "multiple"));
  EXPECT_EQ(host_.find(".hearth-pick-foot button"), 0u) << "no Add button in single mode";
}

TEST_F(FilePickerTest, FilesChosenFromTheDiskJoinTheLibraryAndArePickedInTheChoosersOrder) {
  mount(picker_props_multiple(app_picker_props(), true));
  const uint32_t input = host_.find("label.hearth-pick-disk input");
  EXPECT_TRUE(host_.attr(input, "multiple"));
  // Both files exist on disk but belong to no item yet, so any row for them must come from the
  // choice below.
  const fs::path second = desk_.media_file("second.wav");
  const fs::path first = desk_.media_file("first.mp3");
  host_.choose_files(input, {second, first});
  // The order of the choice is kept, "second" before "first", unlike marked rows, which are added
  // in path order.
  EXPECT_EQ(log_.picks, (std::vector<Paths>{{second, first}}));
  auto shown = listing();
  // Sorted so that the check does not depend on how the two new rows are ranked.
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"first", "second"})) << "the new items show at once";
  EXPECT_EQ(error_line(), "");
}

TEST_F(FilePickerTest, ADroppedFileIsPickedWhateverTheLibraryMakesOfIt) {
  mount();
  const uint32_t window = host_.find(".hearth-pick-window");
  // Browsers allow a drop only where the drag events have their default prevented. The event
  // starts at the head, a part of the window, and the window still takes it and shows the
  // highlight.
  EXPECT_TRUE(host_.drag(host_.find(".hearth-pick-head"), ui::EventKind::DragEnter).default_prevented);
  EXPECT_TRUE(host_.drag(window, ui::EventKind::DragOver).default_prevented);
  EXPECT_EQ(host_.attr(window, "class"), "hearth-pick-window hearth-drop-over");
  const fs::path notes = desk_.media_file("notes.txt");
  // Also lands on an inner part. The drop must clear the highlight, since no leave event follows
  // it.
  EXPECT_TRUE(host_.drop(host_.find(".hearth-pick-list"), {notes}).default_prevented);
  EXPECT_EQ(host_.attr(window, "class"), "hearth-pick-window");
  EXPECT_EQ(log_.picks, std::vector<Paths>{{notes}});
  // Picking and keeping are separate steps: the text file makes no item, yet it is picked and no
  // error is shown.
  EXPECT_TRUE(library::list_items_in(desk_.folder()).empty()) << "a text file is no media item";
  EXPECT_EQ(error_line(), "");
  host_.drop(window, {});
  EXPECT_EQ(log_.picks.size(), 1u) << "a drop of no files picks nothing";
}

TEST_F(FilePickerTest, WithoutALibraryFolderTheChosenFileIsStillPicked) {
  const fs::path take = desk_.media_file("take.wav");
  // Holds until the end of the test, so both the mount and the drop run without a library folder.
  NoLibraryFolder none;
  mount();
  host_.drop(host_.find(".hearth-pick-window"), {take});
  // The error concerns only the keeping; the pick still goes out, so the user can work with the
  // file.
  EXPECT_EQ(error_line(), "Chosen, but not kept in the library: no settings folder on this computer");
  EXPECT_EQ(log_.picks, std::vector<Paths>{{take}});
}

TEST(AcceptList, EachExtensionWithItsDotJoinedByCommas) {
  EXPECT_EQ(accept_list({"mp3", "wav", "m4a", "aac", "flac", "ogg", "mp4", "mov"}),
            ".mp3,.wav,.m4a,.aac,.flac,.ogg,.mp4,.mov");
  // No extensions give an empty string, without a stray dot or comma.
  EXPECT_EQ(accept_list({}), "");
}

}  // namespace
}  // namespace hearthframe
