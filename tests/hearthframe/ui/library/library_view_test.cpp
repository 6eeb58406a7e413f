/*
 * Drives the mounted library view through a test host and checks its HTML, the titles shown and
 * the items left in the library folder. The tests put items on the desk, mount, send typing,
 * clicks or drops, and read the result back through selectors; an item added after mount() is not
 * on screen until the list is loaded again. Two fixtures build on the first, one for the planning
 * form and one for dropped files. The kind filter's text form is checked without a view.
 */
#include "hearthframe/ui/library/library_view.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json_reader.h"
#include "hearthframe/library/item_file.h"
#include "support/library_views.h"
#include "support/permission_override.h"
#include "ui/test_host.h"

namespace hearthframe {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace json = sonivera::json;
using library::Item;
using library::ItemKind;
using library::ItemStatus;
using sonivera::testing::item_ids;
using sonivera::testing::LibraryViewFixture;
using sonivera::testing::NoLibraryFolder;
using sonivera::testing::NoPermissionOverride;
using sonivera::testing::test_item;

// One text for several reasons: a wrong type, a folder, a file an item already holds and a missing
// file all give this line.
constexpr const char* kNothingAdded = "Nothing added: drop videos, audio or pictures that aren't in the library yet.";

class LibraryViewTest : public LibraryViewFixture {
 protected:
  std::string text(const char* selector) const { return host_.text(host_.find(selector)); }
  uint32_t zone() const { return host_.find("div.hearth-library"); }
  bool selected(uint32_t option) const {
    auto value = host_.prop(option, "selected");
    return value && value->is_bool() && value->as_bool();
  }
  // Joins the labels of the selected options without a separator, so two options marked at once
  // give a longer text and the comparison fails. None marked gives an empty string.
  std::string selected_text(const std::string& select) const {
    std::string out;
    for (uint32_t n : host_.find_all(select + " option"))
      if (selected(n)) out += host_.text(n);
    return out;
  }
};

TEST_F(LibraryViewTest, AnEmptyLibrarySaysWhereItemsComeFrom) {
  mount();
  EXPECT_EQ(host_.html(host_.find("div.hearth-lib-empty")),
            "<div class=\"hearth-lib-empty\"><p>Nothing here yet.</p><p>Takes from Brightrove, recordings from "
            "Sonivera and posts from Hollowmere show up here on their own. Drop videos, audio or pictures here to add "
            "them.</p></div>");
  EXPECT_EQ(text(".hearth-lib-count"), "0 of 0");
  EXPECT_EQ(text("p.hearth-lib-hint"),
            "Drop videos, audio or pictures anywhere here to add them. Files stay where they are.");
  EXPECT_NE(host_.html().find("<style>"), std::string::npos) << "the view carries its stylesheet";
  EXPECT_TRUE(host_.errors().empty());
}

TEST_F(LibraryViewTest, WithoutALibraryFolderTheLibraryIsEmptyAndNothingFails) {
  // Has to be in place before mount() and lasts to the end of the test, so work that the view does
  // later, within the two seconds, also meets no folder.
  NoLibraryFolder none;
  mount();
  host_.advance(2s);
  EXPECT_EQ(text(".hearth-lib-count"), "0 of 0");
  EXPECT_NE(host_.find("div.hearth-lib-empty"), 0u);
}

TEST_F(LibraryViewTest, ASearchThatMatchesNoneSaysSoAndCountsTheRest) {
  // The titles run from Take 0 to Take 11, so the later search for "take 11" leaves one; Take 1 is
  // close but lacks the last digit. The lower-case query shows that case does not matter.
  for (int i = 0; i < 12; ++i) desk_.add(titled("Take " + std::to_string(i)));
  mount();
  EXPECT_EQ(text(".hearth-lib-count"), "12 of 12");
  host_.type_text(host_.find("input.hearth-lib-search"), "nowhere");
  EXPECT_EQ(text("p.hearth-lib-empty"), "Nothing matches.");
  EXPECT_EQ(text(".hearth-lib-count"), "0 of 12");
  EXPECT_TRUE(titles().empty());
  host_.type_text(host_.find("input.hearth-lib-search"), "take 11");
  EXPECT_EQ(titles(), std::vector<std::string>{"Take 11"});
  // The div of an empty library and the paragraph of a fruitless search share this class, so one
  // lookup rules out both.
  EXPECT_EQ(host_.find(".hearth-lib-empty"), 0u);
}

TEST_F(LibraryViewTest, TheKindSelectAndTheStatusChipsFilter) {
  // The dates fall from one item to the next, so the expected lists read newest first. Two blog
  // posts that differ in status tell the default filter from a filter by kind: it shows the
  // planned one and hides the published one, hence 3 of 4.
  desk_.add(titled("Planned post", ItemKind::Blog, ItemStatus::Planned, "2026-11-04"));
  desk_.add(titled("Published post", ItemKind::Blog, ItemStatus::Published, "2026-11-03"));
  desk_.add(titled("Ready clip", ItemKind::Video, ItemStatus::Ready, "2026-11-02"));
  desk_.add(titled("Polished song", ItemKind::Audio, ItemStatus::Polishing, "2026-11-01"));
  mount();
  EXPECT_EQ(titles(), (std::vector<std::string>{"Planned post", "Ready clip", "Polished song"}));
  EXPECT_EQ(selected_text(".hearth-lib-bar select"), "Recordings, pictures, ideas");
  EXPECT_EQ(text(".hearth-lib-count"), "3 of 4");

  const uint32_t select = host_.find(".hearth-lib-bar select");
  struct Case {
    const char* value;
    std::vector<std::string> titles;
    const char* shown;
  };
  // The rows run on one view, so an unknown value has to bring the default back rather than keep
  // the previous choice. "blog" comes right after "Social", which shows nothing: three titles
  // there prove the return to the default and that keys are matched with their case. The last row
  // leaves the default in place for the chips below.
  const Case cases[] = {
      {"all", {"Planned post", "Published post", "Ready clip", "Polished song"}, "Everything, posts too"},
      {"Blog", {"Planned post", "Published post"}, "Blog post"},
      {"Audio", {"Polished song"}, "Audio"},
      {"Social", {}, "Social post"},
      {"blog", {"Planned post", "Ready clip", "Polished song"}, "Recordings, pictures, ideas"},
      {"nothing of the sort", {"Planned post", "Ready clip", "Polished song"}, "Recordings, pictures, ideas"},
  };
  for (const auto& c : cases) {
    host_.type_text(select, c.value, ui::EventKind::Change);
    EXPECT_EQ(titles(), c.titles) << c.value;
    EXPECT_EQ(selected_text(".hearth-lib-bar select"), c.shown) << c.value;
  }

  const uint32_t ready = button("Ready");
  ASSERT_NE(ready, 0u);
  host_.click(ready);
  EXPECT_EQ(titles(), std::vector<std::string>{"Ready clip"});
  EXPECT_EQ(host_.attr(button("Ready"), "class"), "hearth-chip hearth-on");
  EXPECT_EQ(host_.attr(button("All"), "class"), "hearth-chip");
  host_.click(button("Ready"));
  EXPECT_EQ(titles().size(), 3u) << "a second click shows all again";
  EXPECT_EQ(host_.attr(button("All"), "class"), "hearth-chip hearth-on");
  host_.click(button("Polishing"));
  host_.click(button("All"));
  EXPECT_EQ(titles().size(), 3u);
  EXPECT_EQ(host_.html(host_.find_all(".hearth-lib-chips button")[4]),
            "<button class=\"hearth-chip\"><span class=\"hearth-dot hearth-status-ready\"></span>Ready</button>");
}

TEST(KindFilters, EveryOptionReadsBackAndAnythingElseIsMedia) {
  const std::pair<const char*, KindFilter> known[] = {
      {"media", KindFilter::media()},
      {"all", KindFilter::all()},
      {"Video", KindFilter::only(ItemKind::Video)},
      {"Audio", KindFilter::only(ItemKind::Audio)},
      {"Image", KindFilter::only(ItemKind::Image)},
      {"Blog", KindFilter::only(ItemKind::Blog)},
      {"Social", KindFilter::only(ItemKind::Social)},
  };
  for (const auto& [key, filter] : known) {
    EXPECT_EQ(parse_kind_filter(key), filter) << key;
    EXPECT_EQ(kind_filter_key(filter), key);
  }
  // Near misses: an empty text, the wrong case, a trailing space and a visible label in place of
  // its key. The fallback is an ordinary filter, so a caller gets no sign that the text was
  // unknown.
  for (const char* other : {"", "video", "Media", "All ", "Blog post"})
    EXPECT_EQ(parse_kind_filter(other), KindFilter::media()) << other;
}

class PlanFormTest : public LibraryViewTest {
 protected:
  // The button toggles the form, so call this while the form is closed; otherwise it closes and
  // the assertion fails. A fatal assertion in a helper returns from the helper alone, and the
  // calling test runs on.
  void open_form() {
    host_.click(button("Plan\u2026"));
    ASSERT_NE(host_.find("div.hearth-lib-plan"), 0u);
  }
  uint32_t title_box() const { return host_.find(".hearth-lib-plan input[type=text]"); }
  uint32_t date_box() const { return host_.find(".hearth-lib-plan input[type=date]"); }
  uint32_t plan_button() const { return button("Put it on the calendar"); }
  bool can_plan() const { return !host_.attr(plan_button(), "disabled"); }
  // The marker keeps a missing or non-text value apart from an empty box, which gives "".
  std::string value(uint32_t node) const {
    auto v = host_.prop(node, "value");
    return v && v->is_string() ? v->as_string() : "<none>";
  }
};

TEST_F(PlanFormTest, OpensOnTodayAndVideoAndForgetsWhatWasTypedWhenClosed) {
  mount();
  open_form();
  EXPECT_EQ(value(date_box()), "2026-11-05");
  EXPECT_EQ(value(title_box()), "");
  EXPECT_EQ(selected_text(".hearth-lib-plan select"), "Video");
  EXPECT_FALSE(can_plan());
  host_.type_text(title_box(), "Tour diary");
  host_.type_text(host_.find(".hearth-lib-plan select"), "Blog", ui::EventKind::Change);
  EXPECT_EQ(selected_text(".hearth-lib-plan select"), "Blog post");
  EXPECT_TRUE(can_plan());

  host_.click(button("Plan\u2026"));
  EXPECT_EQ(host_.find("div.hearth-lib-plan"), 0u);
  open_form();
  EXPECT_EQ(value(title_box()), "");
  EXPECT_EQ(selected_text(".hearth-lib-plan select"), "Video");
}

TEST_F(PlanFormTest, ATitleOfSpacesOrAnEmptyDateKeepsTheButtonDisabled) {
  mount();
  open_form();
  // The no-break space matters: a trim that knows just ASCII blanks would leave it and let the
  // title through.
  host_.type_text(title_box(), " \t\u00a0 ");
  EXPECT_FALSE(can_plan());
  host_.click(plan_button());  // a click that still arrives plans nothing
  host_.type_text(title_box(), "Tour diary");
  EXPECT_TRUE(can_plan());
  host_.type_text(date_box(), "");
  EXPECT_FALSE(can_plan());
  host_.click(plan_button());
  EXPECT_TRUE(library::list_items_in(desk_.folder()).empty());
  EXPECT_NE(host_.find("div.hearth-lib-plan"), 0u);
}

TEST_F(PlanFormTest, AFailedPlanKeepsTheFormAndAGoodOneShowsTheItemAtOnce) {
  mount();
  open_form();
  host_.type_text(title_box(), "  Tour diary ");
  host_.type_text(host_.find(".hearth-lib-plan textarea"), "Three cities");
  host_.type_text(host_.find(".hearth-lib-plan select"), "Audio", ui::EventKind::Change);
  {
    // The folder must exist before its mode can change. Without write permission the item cannot
    // be stored, which is the failure wanted here; root passes such checks, so the guard covers
    // the click. Write permission returns afterwards because the retry below stores into the same
    // folder.
    fs::create_directories(desk_.folder());
    ::chmod(desk_.folder().c_str(), 0555);
    NoPermissionOverride as_a_user;
    host_.click(plan_button());
    ::chmod(desk_.folder().c_str(), 0755);
  }
  EXPECT_EQ(error_line().rfind("Couldn't plan it: ", 0), 0u) << error_line();
  EXPECT_GT(error_line().size(), std::string("Couldn't plan it: ").size());
  ASSERT_NE(host_.find("div.hearth-lib-plan"), 0u) << "the form stays";
  // The box keeps the blanks as typed, while the item shown after the retry has the trimmed title.
  EXPECT_EQ(value(title_box()), "  Tour diary ");

  host_.click(plan_button());
  EXPECT_EQ(host_.find("div.hearth-lib-plan"), 0u);
  EXPECT_EQ(error_line(), "");
  EXPECT_EQ(titles(), std::vector<std::string>{"Tour diary"}) << "shown before any poll";
  const auto items = library::list_items_in(desk_.folder());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].status, ItemStatus::Planned);
  EXPECT_EQ(items[0].kind, ItemKind::Audio);
  EXPECT_EQ(items[0].date, "2026-11-05");
  EXPECT_EQ(items[0].notes, "Three cities");
  EXPECT_EQ(items[0].app, "library");
}

class DropTest : public LibraryViewTest {};

TEST_F(DropTest, DraggingOverMarksTheZoneAndLetsTheDropIn) {
  mount();
  auto over = host_.drag(zone(), ui::EventKind::DragOver);
  EXPECT_TRUE(over.default_prevented) << "without it the web view would not take the drop";
  EXPECT_EQ(host_.attr(zone(), "class"), "hearth-library hearth-drop-over");
  // This leave and the drop below arrive on elements inside the zone and still take its mark off,
  // so the zone has to handle events from its children.
  host_.drag(host_.find(".hearth-lib-hint"), ui::EventKind::DragLeave);
  EXPECT_EQ(host_.attr(zone(), "class"), "hearth-library");
  host_.drag(zone(), ui::EventKind::DragOver);
  auto dropped = host_.drop(host_.find(".hearth-lib-bar"), {});
  EXPECT_TRUE(dropped.default_prevented) << "the web view must not open the file itself";
  EXPECT_EQ(host_.attr(zone(), "class"), "hearth-library");
}

TEST_F(DropTest, TwoNewPicturesAreAddedReadyAndShownAtOnce) {
  const fs::path a = desk_.media_file("beach.png"), b = desk_.media_file("Dunes.JPG");
  mount();
  // A refused drop comes first, so the empty line after the good one means that it was cleared.
  host_.drop(zone(), {desk_.media_file("notes.txt")});
  EXPECT_EQ(error_line(), kNothingAdded);

  host_.drop(zone(), {a, b});
  EXPECT_EQ(error_line(), "");
  auto shown = titles();
  // The order of two items added together is left open. By character code "D" sorts before "b".
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"Dunes", "beach"}));
  const auto items = library::list_items_in(desk_.folder());
  ASSERT_EQ(items.size(), 2u);
  for (const auto& item : items) {
    EXPECT_EQ(item.status, ItemStatus::Ready);
    EXPECT_EQ(item.kind, ItemKind::Image);
    EXPECT_EQ(item.app, "library");
  }
}

TEST_F(DropTest, DropsThatAddNothingSaySoAndDoNotReload) {
  const fs::path held = desk_.media_file("held.mp4");
  Item holder = test_item("holder");
  holder.title = "Holder";
  holder.files = {{held, library::FileRole::Video}};
  desk_.add(holder);
  // A folder with a video's extension: a check of the name alone would take it.
  fs::create_directories(desk_.media() / "trip.mov");
  mount();
  // Another program adds an item, which shows only at the next poll step.
  desk_.add(titled("Later"));
  struct Case {
    const char* name;
    std::vector<fs::path> paths;
  };
  const Case cases[] = {
      {"a text file", {desk_.media_file("notes.txt")}},
      {"a folder", {desk_.media() / "trip.mov"}},
      {"a file an item holds", {held}},
      {"a file that is not there", {desk_.media() / "gone.mp3"}},
  };
  // Later serves as the probe: it is stored but not on screen, so its title would appear as soon
  // as one of these drops reloaded the list.
  for (const auto& c : cases) {
    host_.drop(zone(), c.paths);
    EXPECT_EQ(error_line(), kNothingAdded) << c.name;
    EXPECT_EQ(titles(), std::vector<std::string>{"Holder"}) << c.name << ": no reload";
  }
  // A drop without files clears the line and reloads.
  host_.drop(zone(), {});
  EXPECT_EQ(error_line(), "");
  EXPECT_EQ(titles(), (std::vector<std::string>{"Holder", "Later"}));
}

TEST_F(DropTest, AFailureToAddIsShownWithoutReloading) {
  NoLibraryFolder none;
  mount();
  // A sound file passes the check of types, so the message comes from the attempt to add it and
  // not from a refusal.
  host_.drop(zone(), {desk_.media_file("take.wav")});
  EXPECT_EQ(error_line(), "Couldn't add them: no settings folder on this computer");
}

}  // namespace
}  // namespace hearthframe
