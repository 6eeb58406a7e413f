/*
 * Mounts the library view over items put on a test desk and checks single rows: their texts,
 * tooltips and buttons, and what a click or an edit does. Most tests add their items first, then
 * mount, find a row by its title and act on it. The effects are read from the store, from the fake
 * programs' records, from the texts passed to on_open or from the view's error line. Rows and
 * buttons are often looked up again after a change, because the view may have redrawn them.
 */
#include "hearthframe/ui/library/library_row.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hearthframe/library/item_file.h"
#include "hearthframe/library/item_store.h"
#include "support/library_views.h"
#include "ui/test_host.h"

namespace hearthframe {
namespace {

namespace fs = std::filesystem;
using library::File;
using library::FileRole;
using library::Item;
using library::ItemKind;
using library::ItemStatus;
using sonivera::testing::LibraryViewFixture;

// The lookups return 0 when nothing matches, the host's own value for "no node", so a test can
// also assert that a row has gone.
class LibraryRowTest : public LibraryViewFixture {
 protected:
  // The row of the item with this title.
  uint32_t row(const std::string& title) const {
    for (uint32_t r : host_.find_all(".hearth-lib-row"))
      if (host_.text(host_.find_in(r, ".hearth-lib-name")) == title) return r;
    return 0;
  }
  std::vector<uint32_t> in_row(uint32_t r, const std::string& selector) const { return host_.find_all_in(r, selector); }
  std::vector<std::string> texts(uint32_t r, const std::string& selector) const {
    std::vector<std::string> out;
    for (uint32_t n : in_row(r, selector)) out.push_back(host_.text(n));
    return out;
  }
  // Finds a button by its visible label. The tooltip and the position play no part.
  uint32_t action(uint32_t r, const std::string& label) const {
    for (uint32_t n : in_row(r, ".hearth-lib-actions button"))
      if (host_.text(n) == label) return n;
    return 0;
  }
  std::vector<std::string> actions(uint32_t r) const { return texts(r, ".hearth-lib-actions button"); }
  // Creates the files on disk. The numbering starts at f0.mp4 in each call, so items made in one
  // test share their files.
  std::vector<File> files(int count) const {
    std::vector<File> out;
    for (int i = 0; i < count; ++i) out.push_back({desk_.media_file("f" + std::to_string(i) + ".mp4"), FileRole::Clip});
    return out;
  }
};

// The count is the number of files less the four shown: 6 files give "+2 files". It appears from
// the fifth file on, and its wording stays plural for 1. The application and the day stand before
// the chips.
TEST_F(LibraryRowTest, FourFileChipsAtMostThenACount) {
  struct Case {
    int files;
    std::vector<std::string> meta;
  };
  const Case cases[] = {
      {6, {"Added by hand", "2026-11-01", "Clip: f0.mp4", "Clip: f1.mp4", "Clip: f2.mp4", "Clip: f3.mp4", "+2 files"}},
      {5, {"Added by hand", "2026-11-01", "Clip: f0.mp4", "Clip: f1.mp4", "Clip: f2.mp4", "Clip: f3.mp4", "+1 files"}},
      {4, {"Added by hand", "2026-11-01", "Clip: f0.mp4", "Clip: f1.mp4", "Clip: f2.mp4", "Clip: f3.mp4"}},
      {0, {"Added by hand", "2026-11-01"}},
  };
  for (const auto& c : cases) {
    Item i = titled(std::to_string(c.files) + " files");
    i.app = "library";
    i.files = files(c.files);
    desk_.add(i);
  }
  mount();
  for (const auto& c : cases) {
    const uint32_t r = row(std::to_string(c.files) + " files");
    ASSERT_NE(r, 0u);
    EXPECT_EQ(texts(r, ".hearth-lib-meta span"), c.meta) << c.files;
  }
  const uint32_t chip = in_row(row("6 files"), ".hearth-lib-file")[0];
  // The chip shows the role and the bare name, so the tooltip is where the full path can be read.
  EXPECT_EQ(host_.attr(chip, "title"), (desk_.media() / "f0.mp4").string());
  EXPECT_EQ(host_.attr(chip, "class"), "hearth-lib-file");
}

TEST_F(LibraryRowTest, MissingFilesAreStruckAndCountedAndPlaySaysTheyAreGone) {
  Item i = titled("Gone", ItemKind::Audio);
  i.files = {{desk_.media_file("take.wav"), FileRole::Source}, {desk_.media_file("mix.mp3"), FileRole::Audio}};
  desk_.add(i);
  // The files exist when the item is stored and are gone when the view is mounted, as if moved in
  // the meantime.
  fs::remove(i.files[0].path);
  fs::remove(i.files[1].path);
  mount();
  const uint32_t r = row("Gone");
  for (uint32_t chip : in_row(r, ".hearth-lib-file")) EXPECT_EQ(host_.attr(chip, "class"), "hearth-lib-file hearth-missing");
  // The count of missing files comes after the chips, so it is the last span.
  EXPECT_EQ(texts(r, ".hearth-lib-meta span").back(), "2 moved or deleted");
  EXPECT_EQ(host_.attr(in_row(r, ".hearth-lib-meta span").back(), "class"), "hearth-missing");
  // The buttons stay although the files are gone; a click is what reports it.
  EXPECT_EQ(actions(r), (std::vector<std::string>{"Play", "Show"}));
  host_.click(action(r, "Play"));
  // The message names mix.mp3 although take.wav is first in the list: audio ranks before source
  // when the primary file is chosen.
  EXPECT_EQ(error_line(), (desk_.media() / "mix.mp3").string() + " isn't there any more.");
  host_.click(action(r, "Show"));
  EXPECT_EQ(error_line(), (desk_.media() / "mix.mp3").string() + " isn't there any more.");
}

TEST_F(LibraryRowTest, PlayAndShowHandThePrimaryFileToTheSystemAndClearTheLine) {
  Item i = titled("Take");
  i.files = {{desk_.media_file("take one.wav"), FileRole::Source}};
  i.url = "https://a.example/take";
  desk_.add(i);
  mount();
  const uint32_t r = row("Take");
  // "Online" is there because the item has a URL, and its tooltip shows the target.
  EXPECT_EQ(actions(r), (std::vector<std::string>{"Play", "Online", "Show"}));
  EXPECT_EQ(host_.attr(action(r, "Online"), "title"), "https://a.example/take");
  EXPECT_EQ(host_.attr(action(r, "Play"), "title"), "Open the file");
  host_.click(host_.find(".hearth-lib-name"));  // another app's item without `open`: its file
  // The space in the name must arrive as %20, since the argument is a URI and not a path. Each
  // click's start is read before the next click, so the records can't be mixed up.
  EXPECT_EQ(desk_.fakes.next().args, std::vector<std::string>{"file://" + (desk_.media() / "take%20one.wav").string()});
  host_.click(action(r, "Play"));
  EXPECT_EQ(desk_.fakes.next().args, std::vector<std::string>{"file://" + (desk_.media() / "take%20one.wav").string()});
  host_.click(action(r, "Online"));
  EXPECT_EQ(desk_.fakes.next().args, std::vector<std::string>{"https://a.example/take"});
  host_.click(action(r, "Show"));  // no session bus: xdg-open shows the folder
  EXPECT_EQ(desk_.fakes.next().args, std::vector<std::string>{"file://" + desk_.media().string() + "/"});
  // Four successful actions in a row leave no message behind.
  EXPECT_EQ(error_line(), "");
}

TEST_F(LibraryRowTest, TagsAreCommittedOnChangeAndSplitAtCommas) {
  Item i = titled("Tagged");
  i.tags = {"old"};
  desk_.add(i);
  mount();
  const uint32_t box = host_.find("input.hearth-lib-tags");
  EXPECT_EQ(host_.prop(box, "value")->as_string(), "old");
  // An Input event stands for typing, a Change event for finishing the edit. Storing on Input
  // would save half-typed tags.
  host_.type_text(box, "live, 2026,, tour ", ui::EventKind::Input);
  EXPECT_EQ(desk_.env.stored("Tagged").tags, std::vector<std::string>{"old"}) << "typing alone commits nothing";
  host_.type_text(box, "live, 2026,, tour ", ui::EventKind::Change);
  // The text is split at commas, the parts are trimmed and empty ones dropped: "live, 2026,, tour
  // " gives three tags.
  EXPECT_EQ(desk_.env.stored("Tagged").tags, (std::vector<std::string>{"live", "2026", "tour"}));
  // The box now shows the stored tags joined again, not the text as it was typed.
  EXPECT_EQ(host_.prop(host_.find("input.hearth-lib-tags"), "value")->as_string(), "live, 2026, tour");
}

// Two rules meet here. The status of a hollowmere post can't be changed in this view, whether it
// is queued or planned. "Remove" is offered for a plan and for an item added by hand, even a ready
// one, but not for a queued post or for another application's finished clip.
TEST_F(LibraryRowTest, APostsStatusIsSetByItsApplicationAndOnlyPlansCanBeRemoved) {
  Item queued = titled("Queued post", ItemKind::Blog, ItemStatus::Queued, "2026-11-04");
  queued.app = "hollowmere";
  Item planned = titled("Planned post", ItemKind::Blog, ItemStatus::Planned, "2026-11-03");
  planned.app = "hollowmere";
  Item clip = titled("Clip", ItemKind::Video, ItemStatus::Ready, "2026-11-02");
  clip.app = "sonivera";
  Item by_hand = titled("By hand", ItemKind::Image, ItemStatus::Ready, "2026-11-01");
  by_hand.app = "library";
  for (const Item& i : {queued, planned, clip, by_hand}) desk_.add(i);
  mount();
  // Sets the filter wide open, so that the four rows are there whatever the view shows at first.
  host_.type_text(host_.find(".hearth-lib-bar select"), "all", ui::EventKind::Change);

  struct Case {
    const char* title;
    bool disabled;
    const char* select_title;
    const char* name_title;
    std::vector<std::string> actions;
  };
  const Case cases[] = {
      {"Queued post", true, "Set by Hollowmere: publish or schedule it there", "Open in Hollowmere", {}},
      {"Planned post", true, "Set by Hollowmere: publish or schedule it there", "Open in Hollowmere", {"Remove"}},
      {"Clip", false, "Where it stands", "Open in Sonivera", {}},
      {"By hand", false, "Where it stands", "Open the file", {"Remove"}},
  };
  for (const auto& c : cases) {
    const uint32_t r = row(c.title);
    ASSERT_NE(r, 0u) << c.title;
    const uint32_t select = in_row(r, "select.hearth-status-select")[0];
    // `disabled` is a boolean attribute: its presence counts, not its value.
    EXPECT_EQ(host_.attr(select, "disabled").has_value(), c.disabled) << c.title;
    EXPECT_EQ(host_.attr(select, "title"), c.select_title) << c.title;
    // The tooltip tells where a click on the title leads: to the application that made the item,
    // or to the file if it was added by hand.
    EXPECT_EQ(host_.attr(in_row(r, ".hearth-lib-name")[0], "title"), c.name_title) << c.title;
    EXPECT_EQ(actions(r), c.actions) << c.title;
  }
  const uint32_t queued_select = in_row(row("Queued post"), "select.hearth-status-select")[0];
  EXPECT_EQ(host_.attr(queued_select, "class"), "hearth-lib-select hearth-status-select hearth-status-queued");

  host_.click(action(row("Planned post"), "Remove"));
  // The row is gone without any time having passed, so removing doesn't wait for the next poll.
  EXPECT_EQ(row("Planned post"), 0u);
  EXPECT_FALSE(library::get_item("Planned post"));
  EXPECT_EQ(error_line(), "");
}

// Removing deletes the library's entry and leaves the user's own file alone.
TEST_F(LibraryRowTest, RemovingAnItemAddedByHandLeavesItsFile) {
  Item i = titled("By hand", ItemKind::Image);
  i.app = "library";
  i.files = {{desk_.media_file("beach.png"), FileRole::Image}};
  desk_.add(i);
  mount();
  host_.click(action(row("By hand"), "Remove"));
  EXPECT_EQ(host_.find(".hearth-lib-row"), 0u);
  EXPECT_TRUE(fs::exists(desk_.media() / "beach.png"));
}

TEST_F(LibraryRowTest, ChoosingAStatusSetsItByHandAndDatesTheItemToday) {
  // The desk's today is 2026-11-05. This item has a time on that day, which decides the order
  // further down.
  desk_.add(titled("Today's clip", ItemKind::Video, ItemStatus::Ready, "2026-11-05T08:00"));
  desk_.add(titled("Yesterday's", ItemKind::Video, ItemStatus::Ready, "2026-11-04"));
  desk_.add(titled("Last week's song", ItemKind::Audio, ItemStatus::Polishing, "2026-10-29"));
  mount();
  const uint32_t r = row("Last week's song");
  const uint32_t select = in_row(r, "select.hearth-status-select")[0];
  // Text that names no status must leave the item as it was, without falling back to some default.
  host_.type_text(select, "not a status", ui::EventKind::Change);
  EXPECT_EQ(desk_.env.stored("Last week's song").status, ItemStatus::Polishing) << "a value of no status does nothing";

  host_.type_text(select, "published", ui::EventKind::Change);
  const Item stored = desk_.env.stored("Last week's song");
  EXPECT_EQ(stored.status, ItemStatus::Published);
  // Marks the status as chosen by a person.
  EXPECT_TRUE(stored.manual);
  // The new date is the day without a time.
  EXPECT_EQ(stored.date, "2026-11-05");
  std::vector<std::string> shown;
  for (uint32_t n : host_.find_all(".hearth-lib-name")) shown.push_back(host_.text(n));
  // Newest first: the song moves above yesterday's item, but stays below "2026-11-05T08:00",
  // because a date with a time ranks before the same bare day.
  EXPECT_EQ(shown, (std::vector<std::string>{"Today's clip", "Last week's song", "Yesterday's"}));
  EXPECT_EQ(host_.attr(in_row(row("Last week's song"), "select.hearth-status-select")[0], "class"),
            "hearth-lib-select hearth-status-select hearth-status-published");
  // Index 1 is the date, right after the application's name.
  EXPECT_EQ(texts(row("Last week's song"), ".hearth-lib-meta span")[1], "2026-11-05");
}

TEST_F(LibraryRowTest, DaysNotesAndLinks) {
  Item i = titled("Episode", ItemKind::Video, ItemStatus::Ready, "2026-11-04T09:00");
  // The line break has to reach the page unchanged, and the tags have to appear as text instead of
  // taking effect.
  i.notes = "First line\nsecond <b>line</b>";
  // Each link holds the application, the label and the text to open there.
  i.links = {{"brightrove", "Episode 3", "take-3"}, {"library", "Shelf", "x"}, {"quill", "Draft", "d"}};
  desk_.add(i);
  mount();
  const uint32_t r = row("Episode");
  EXPECT_EQ(texts(r, ".hearth-lib-meta span")[1], "2026-11-04");
  EXPECT_EQ(host_.html(in_row(r, "p.hearth-lib-notes")[0]),
            "<p class=\"hearth-lib-notes\">First line\nsecond &lt;b&gt;line&lt;/b&gt;</p>");
  EXPECT_EQ(texts(r, ".hearth-link"), (std::vector<std::string>{"\u2192 Episode 3", "\u2192 Shelf", "\u2192 Draft"}));
  std::vector<std::string> titles;
  for (uint32_t n : in_row(r, ".hearth-link")) titles.push_back(*host_.attr(n, "title"));
  // Only an application's identifier is turned into a display name. "library" stays as it is here,
  // although the row of such an item reads "Added by hand".
  EXPECT_EQ(titles, (std::vector<std::string>{"Open in Brightrove", "Open in library", "Open in quill"}));

  // Brightrove has no program on the desk yet, so the first click ends in the error line.
  host_.click(in_row(r, ".hearth-link")[0]);
  EXPECT_EQ(error_line().rfind("Brightrove isn't installed: get it at ", 0), 0u) << error_line();
  desk_.fakes.add_at(desk_.sibling("Brightrove", "brightrove"));
  host_.click(in_row(r, ".hearth-link")[0]);
  // The same click now succeeds and must also clear the message left by the failed one.
  EXPECT_EQ(error_line(), "");
  EXPECT_EQ(desk_.fakes.next().program, desk_.sibling("Brightrove", "brightrove").string());
}

// "sonivera" is the application the view runs in, so its items and links go to on_open and start
// no program.
TEST_F(LibraryRowTest, TitlesOfThisApplicationAndLinksToItGoToOnOpen) {
  Item i = titled("Recording");
  i.app = "sonivera";
  i.open = "/music/take.wav";
  i.links = {{"sonivera", "The take", "/music/take 2.wav"}};
  desk_.add(i);
  Item plan = titled("Idea", ItemKind::Video, ItemStatus::Planned);
  desk_.add(plan);
  mount();
  host_.click(in_row(row("Recording"), ".hearth-lib-name")[0]);
  host_.click(in_row(row("Recording"), ".hearth-link")[0]);
  // A plan without files does nothing when clicked, which is why two texts and no third are
  // expected below.
  host_.click(in_row(row("Idea"), ".hearth-lib-name")[0]);
  EXPECT_EQ(desk_.opened, (std::vector<std::string>{"/music/take.wav", "/music/take 2.wav"}));
  EXPECT_EQ(error_line(), "");
  EXPECT_EQ(actions(row("Idea")), std::vector<std::string>{"Remove"}) << "a plan without files: no Play, no Show";
}

}  // namespace
}  // namespace hearthframe
