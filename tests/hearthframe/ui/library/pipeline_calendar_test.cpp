/*
 * Drives the mounted pipeline calendar through a test host with a fixed clock and checks the month
 * grid, its entries, the move form and dragging. A drag is sent as separate events: a press on an
 * entry, moves with coordinates, enters on day cells and a release. Between them the state shows
 * in the ghost and in the classes of the grid, the entry and the cells. The form and a drop both
 * end in a stored date, which the tests read back from the store. Titles double as item ids there,
 * so they must be unique within a test.
 */
#include "hearthframe/ui/library/pipeline_calendar.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hearthframe/library/item_file.h"
#include "support/library_views.h"
#include "ui/test_host.h"

namespace hearthframe {
namespace {

namespace fs = std::filesystem;
using library::Item;
using library::ItemKind;
using library::ItemStatus;
using sonivera::testing::kTestNow;
using sonivera::testing::LibraryViewFixture;
using ui::EventKind;
using ui::MouseEvent;

// The wall clock of the desk reads 2026-11-05 09:00 UTC: the calendar opens
// on November 2026, whose grid begins on Monday 26 October.
class PipelineCalendarTest : public LibraryViewFixture {
 protected:
  void mount() { LibraryViewFixture::mount(PipelineCalendar); }

  std::string heading() const { return host_.text(host_.find("h3.hearth-cal-month")); }
  uint32_t grid() const { return host_.find("div.hearth-cal-grid"); }
  std::vector<uint32_t> cells() const { return host_.find_all(".hearth-cal-day"); }
  // The cell of a day of the month shown.
  uint32_t day(int number) const {
    // A number can stand in the grid twice: November 2026 shows 26 to 31 October in front and 1 to
    // 6 December behind. Without the class check day(30) would give 30 October, the earlier cell.
    // A number the month lacks gives 0.
    for (uint32_t cell : host_.find_all(".hearth-cal-day")) {
      const auto cls = host_.attr(cell, "class").value_or("");
      if (cls.find("hearth-cal-out") == std::string::npos &&
          host_.text(host_.find_in(cell, ".hearth-cal-num")) == std::to_string(number))
        return cell;
    }
    return 0;
  }
  // The entry with the title; 0 when none shows.
  uint32_t entry(const std::string& title) const {
    // Compares the label alone, since an entry can also hold a time and a pen.
    for (uint32_t n : host_.find_all(".hearth-cal-item"))
      if (host_.text(host_.find_in(n, ".hearth-cal-label")) == title) return n;
    return 0;
  }
  // "label" or "time label" of each entry of the day, in order.
  std::vector<std::string> entries_of(int number) const {
    std::vector<std::string> out;
    for (uint32_t n : host_.find_all_in(day(number), ".hearth-cal-item")) {
      // Without a time element the label stands alone, as for whole-day items and for a time that
      // is not well formed.
      const uint32_t time = host_.find_in(n, ".hearth-cal-time");
      out.push_back((time ? host_.text(time) + " " : "") + host_.text(host_.find_in(n, ".hearth-cal-label")));
    }
    return out;
  }
  // The day of the month whose cell shows the entry; 0 when none does.
  int day_of(const std::string& title) const {
    // Asks the page which cell contains the entry instead of relying on the stored date. Days the
    // month lacks have no cell and are passed over, so the loop can run to 31 for February as
    // well.
    const uint32_t e = entry(title);
    for (int d = 1; d <= 31; ++d)
      if (e && day(d) && host_.contains(day(d), e)) return d;
    return 0;
  }
  std::string cls(uint32_t node) const { return host_.attr(node, "class").value_or(""); }
  uint32_t ghost() const { return host_.find(".hearth-cal-ghost"); }

  void press(uint32_t target, double x, double y, int16_t button = 0) {
    MouseEvent e;
    e.client_x = x;
    e.client_y = y;
    e.button = button;
    e.buttons = button == 0 ? 1 : 2;
    host_.mouse(target, EventKind::MouseDown, e);
  }
  // Target and coordinates are independent: the event goes to the node given, while the
  // coordinates decide the drag distance and the ghost's place. The left button is reported as
  // held even when a test has already released it.
  void move_to(uint32_t target, double x, double y) {
    MouseEvent e;
    e.client_x = x;
    e.client_y = y;
    e.buttons = 1;
    host_.mouse(target, EventKind::MouseMove, e);
  }
  // A release bubbles from the day (or an entry in it) to the grid.
  void release(uint32_t target) { host_.mouse(target, EventKind::MouseUp, {}); }
  void enter(uint32_t cell) { host_.mouse(cell, EventKind::MouseEnter, {}); }

  // Presses the entry, moves well past the drag distance, enters the day
  // and lets go on it.
  void drag_to(const std::string& title, int number) {
    press(entry(title), 100, 100);
    move_to(day(number), 140, 160);
    enter(day(number));
    release(day(number));
  }

  static Item dated(const std::string& title, std::string date, ItemKind kind = ItemKind::Video) {
    return titled(title, kind, ItemStatus::Ready, std::move(date));
  }
  // An item of this application, which a click opens through on_open.
  static Item ours(const std::string& title, std::string date) {
    // The path is built from the title, so desk_.opened tells which entry was opened.
    Item item = dated(title, std::move(date));
    item.app = "sonivera";
    item.open = "/music/" + title + ".wav";
    return item;
  }
};

TEST_F(PipelineCalendarTest, MonthsAreWholeWeeksFromMonday) {
  mount();
  EXPECT_EQ(heading(), "November 2026");
  EXPECT_NE(host_.html().find("<style>"), std::string::npos) << "the calendar carries its stylesheet";
  std::vector<std::string> heads;
  for (uint32_t n : host_.find_all(".hearth-cal-grid .hearth-cal-head")) heads.push_back(host_.text(n));
  EXPECT_EQ(heads, (std::vector<std::string>{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}));

  struct Case {
    const char* button;
    const char* heading;
    size_t cells;
    size_t out_before, out_after;
    const char* first;
    const char* last;
  };
  // The rows build on each other: a step starts from the month the row before left, and the null
  // row reads the month shown at mount. 1 November 2026 is a Sunday, so six October days lead, 30
  // days follow and six December days fill the last week: 42 cells. February 2027 starts on a
  // Monday and has 28 days, which gives four full weeks and no day from outside.
  const Case cases[] = {
      {nullptr, "November 2026", 42, 6, 6, "26", "6"},
      {"\u203a", "December 2026", 35, 1, 3, "30", "3"},
      {"\u203a", "January 2027", 35, 4, 0, "28", "31"},
      {"\u203a", "February 2027", 28, 0, 0, "1", "28"},
      {"\u2039", "January 2027", 35, 4, 0, "28", "31"},
      {"\u2039", "December 2026", 35, 1, 3, "30", "3"},
      {"Today", "November 2026", 42, 6, 6, "26", "6"},
  };
  for (const auto& c : cases) {
    if (c.button) host_.click(button(c.button));
    EXPECT_EQ(heading(), c.heading);
    const auto days = cells();
    // Stops the test on a wrong count, because front(), back() and the subtraction below rely on
    // that many cells.
    ASSERT_EQ(days.size(), c.cells) << c.heading;
    for (size_t i = 0; i < days.size(); ++i) {
      const bool out = i < c.out_before || i >= days.size() - c.out_after;
      EXPECT_EQ(cls(days[i]).find("hearth-cal-out") != std::string::npos, out) << c.heading << " cell " << i;
    }
    EXPECT_EQ(host_.text(host_.find_in(days.front(), ".hearth-cal-num")), c.first) << c.heading;
    EXPECT_EQ(host_.text(host_.find_in(days.back(), ".hearth-cal-num")), c.last) << c.heading;
  }

  // From nine months on, Today comes back to November.
  for (int i = 0; i < 9; ++i) host_.click(button("\u203a"));
  EXPECT_EQ(heading(), "August 2027");
  // Twenty steps back from August 2027 cross two year ends, so the year has to change along with
  // the month both times.
  for (int i = 0; i < 20; ++i) host_.click(button("\u2039"));
  EXPECT_EQ(heading(), "December 2025");
  EXPECT_EQ(cells().size(), 35u);
  host_.click(button("Today"));
  EXPECT_EQ(heading(), "November 2026");
  const auto today = host_.find_all(".hearth-cal-today");
  ASSERT_EQ(today.size(), 1u);
  EXPECT_EQ(today.front(), day(5));
}

TEST_F(PipelineCalendarTest, EntriesStandOnTheirDayWholeDayFirst) {
  // Added out of order, so the expected list comes from sorting: the whole day first, then 08:00
  // and 09:00. "T9" is not a full time, so that entry shows none, yet it stands after the timed
  // ones.
  desk_.add(dated("Timed", "2026-11-05T09:00"));
  desk_.add(dated("Whole day", "2026-11-05"));
  desk_.add(dated("Odd time", "2026-11-05T9"));
  Item by_hand = dated("By hand", "2026-11-05T08:00", ItemKind::Image);
  by_hand.app = "library";
  desk_.add(by_hand);
  Item post = titled("Launch post", ItemKind::Blog, ItemStatus::Posted, "2026-11-06");
  post.app = "hollowmere";
  desk_.add(post);
  desk_.add(dated("Undated", ""));
  desk_.add(dated("Next year", "2027-11-05"));
  mount();

  EXPECT_EQ(entries_of(5), (std::vector<std::string>{"Whole day", "08:00 By hand", "09:00 Timed", "Odd time"}));
  EXPECT_EQ(entries_of(6), std::vector<std::string>{"Launch post"});
  EXPECT_EQ(host_.find_all(".hearth-cal-item").size(), 5u) << "undated items and other months stand nowhere";

  const uint32_t timed = entry("Timed");
  EXPECT_EQ(host_.attr(timed, "role"), "button");
  EXPECT_EQ(cls(timed), "hearth-cal-item hearth-status-ready hearth-cal-movable");
  EXPECT_EQ(host_.attr(timed, "title"), "Video \u00b7 test \u00b7 Ready \u2014 drag it to another day to move it");
  const uint32_t pen = host_.find_in(timed, ".hearth-cal-pen");
  ASSERT_NE(pen, 0u);
  EXPECT_EQ(host_.attr(pen, "title"), "Change its date");
  EXPECT_EQ(host_.text(pen), "\u270e");
  EXPECT_TRUE(host_.listens(timed, EventKind::ContextMenu));
  EXPECT_EQ(host_.attr(entry("By hand"), "title"),
            "Image \u00b7 Added by hand \u00b7 Ready \u2014 drag it to another day to move it");

  // This post is shown but cannot be moved from here: no movable class, no pen and no menu
  // handler, and its tooltip names the application to use instead.
  const uint32_t launch = entry("Launch post");
  EXPECT_EQ(cls(launch), "hearth-cal-item hearth-status-posted");
  EXPECT_EQ(host_.attr(launch, "title"), "Blog post \u00b7 Hollowmere \u00b7 Posted \u2014 move it in Hollowmere");
  EXPECT_EQ(host_.find_in(launch, ".hearth-cal-pen"), 0u);
  EXPECT_FALSE(host_.listens(launch, EventKind::ContextMenu)) << "a post keeps the page's own menu";
  EXPECT_FALSE(host_.fire(launch, EventKind::ContextMenu).default_prevented);
  EXPECT_EQ(host_.find(".hearth-cal-edit"), 0u);

  std::vector<std::string> legend;
  for (uint32_t n : host_.find_all(".hearth-cal-legend .hearth-legend")) legend.push_back(host_.html(n));
  ASSERT_EQ(legend.size(), 7u);
  EXPECT_EQ(legend.front(), "<span class=\"hearth-legend\"><span class=\"hearth-dot hearth-status-planned\"></span>Planned</span>");
  EXPECT_EQ(legend.back(),
            "<span class=\"hearth-legend\"><span class=\"hearth-dot hearth-status-published\"></span>Published</span>");
}

TEST_F(PipelineCalendarTest, ClickingAnEntryOpensItAndReportsWhatCannotOpen) {
  desk_.add(ours("Morning", "2026-11-05T09:00"));
  desk_.add(dated("Nothing to open", "2026-11-06"));
  mount();
  host_.click(entry("Morning"));
  EXPECT_EQ(desk_.opened, std::vector<std::string>{"/music/Morning.wav"});
  host_.click(entry("Nothing to open"));
  EXPECT_EQ(error_line(), "It has no file to open.");
  host_.click(host_.find_in(entry("Morning"), ".hearth-cal-pen"));
  EXPECT_EQ(error_line(), "") << "opening the form clears the line";
}

TEST_F(PipelineCalendarTest, ThePenOpensTheFormAndMoveStoresTheDayAndTime) {
  desk_.add(ours("Morning", "2026-11-05T09:00"));
  mount();
  const uint32_t pen = host_.find_in(entry("Morning"), ".hearth-cal-pen");
  // The pen sits inside the entry, so its press and its click must not act on the entry; otherwise
  // a drag would start or the item would open along with the form.
  press(pen, 10, 10);
  EXPECT_EQ(cls(grid()), "hearth-cal-grid") << "pressing the pen starts no drag";
  EXPECT_EQ(host_.click(pen).delivered, 1) << "the entry's click does not run";
  EXPECT_TRUE(desk_.opened.empty());

  const uint32_t form = host_.find("div.hearth-cal-edit");
  ASSERT_NE(form, 0u);
  EXPECT_EQ(cls(form), "hearth-lib-plan hearth-cal-edit");
  EXPECT_EQ(host_.text(host_.find_in(form, ".hearth-cal-edit-title")), "Move \u201cMorning\u201d to");
  const uint32_t date_input = host_.find_in(form, "input[type=date]");
  const uint32_t time_input = host_.find_in(form, "input[type=time]");
  // The stored 2026-11-05T09:00 is split at the T over the two inputs, and a move joins them
  // again.
  EXPECT_EQ(host_.prop(date_input, "value")->as_string(), "2026-11-05");
  EXPECT_EQ(host_.prop(time_input, "value")->as_string(), "09:00");
  EXPECT_EQ(host_.attr(time_input, "title"), "Leave empty for the whole day");

  // A time input that gives seconds keeps hours and minutes.
  host_.type_text(time_input, "10:30:15");
  host_.click(button("Move"));
  EXPECT_EQ(desk_.env.stored("Morning").date, "2026-11-05T10:30");
  EXPECT_EQ(host_.find(".hearth-cal-edit"), 0u) << "a move closes the form";
  EXPECT_EQ(entries_of(5), std::vector<std::string>{"10:30 Morning"});

  // With the time cleared the day alone is stored; an empty day cannot move.
  host_.click(host_.find_in(entry("Morning"), ".hearth-cal-pen"));
  host_.type_text(host_.find("input[type=time]"), "");
  host_.type_text(host_.find("input[type=date]"), "");
  // Both inputs are empty now. An empty time is allowed, so it is the missing date that disables
  // the button, as the next date typed shows.
  EXPECT_TRUE(host_.attr(button("Move"), "disabled"));
  host_.click(button("Move"));
  EXPECT_NE(host_.find(".hearth-cal-edit"), 0u);
  host_.type_text(host_.find("input[type=date]"), "2026-11-07");
  EXPECT_FALSE(host_.attr(button("Move"), "disabled"));
  host_.click(button("Move"));
  EXPECT_EQ(desk_.env.stored("Morning").date, "2026-11-07");
  EXPECT_EQ(day_of("Morning"), 7);

  // Cancel closes the form and stores nothing.
  host_.click(host_.find_in(entry("Morning"), ".hearth-cal-pen"));
  host_.type_text(host_.find("input[type=date]"), "2026-11-20");
  host_.click(button("Cancel"));
  EXPECT_EQ(host_.find(".hearth-cal-edit"), 0u);
  EXPECT_EQ(desk_.env.stored("Morning").date, "2026-11-07");

  // A move to another month shows that month.
  host_.fire(entry("Morning"), EventKind::ContextMenu);
  host_.type_text(host_.find("input[type=date]"), "2027-02-14");
  host_.click(button("Move"));
  // November would no longer show the entry, so the calendar has to follow it.
  EXPECT_EQ(heading(), "February 2027");
  EXPECT_EQ(day_of("Morning"), 14);
}

TEST_F(PipelineCalendarTest, AFailedMoveKeepsTheFormAndSaysWhy) {
  desk_.add(ours("Morning", "2026-11-05T09:00"));
  desk_.add(dated("Other", "2026-11-05"));
  mount();
  // A right click opens the form, with the page's menu prevented.
  EXPECT_TRUE(host_.fire(entry("Other"), EventKind::ContextMenu).default_prevented);
  // November has 30 days. The date is not empty, so it gets past the button and is refused when
  // the move is carried out.
  host_.type_text(host_.find("input[type=date]"), "2026-11-31");
  host_.click(button("Move"));
  EXPECT_EQ(error_line(), "Couldn't move it: a date is like 2026-11-05 or 2026-11-05T09:00, not 2026-11-31");
  EXPECT_NE(host_.find(".hearth-cal-edit"), 0u);
  EXPECT_EQ(host_.prop(host_.find("input[type=date]"), "value")->as_string(), "2026-11-31") << "the values stay";

  // Another application removed the item meanwhile.
  host_.fire(entry("Morning"), EventKind::ContextMenu);
  EXPECT_EQ(error_line(), "");
  // Removed on disk without the view knowing, so the entry is still on the page and its form still
  // open when Move is clicked. The failure has to reload the list, and the move must not write the
  // file anew.
  ASSERT_TRUE(fs::remove(library::item_file_name(desk_.folder(), "Morning")));
  host_.type_text(host_.find("input[type=date]"), "2026-11-12");
  host_.click(button("Move"));
  EXPECT_EQ(error_line().rfind("Couldn't move it: ", 0), 0u) << error_line();
  EXPECT_GT(error_line().size(), std::string("Couldn't move it: ").size());
  EXPECT_NE(host_.find(".hearth-cal-edit"), 0u);
  EXPECT_EQ(heading(), "November 2026");
  EXPECT_EQ(entry("Morning"), 0u) << "the list was reloaded";
  EXPECT_FALSE(fs::exists(library::item_file_name(desk_.folder(), "Morning")));
}

TEST_F(PipelineCalendarTest, APressStartsADragOnlyPastFourPixels) {
  desk_.add(dated("Take", "2026-11-05T09:00"));
  mount();
  struct Case {
    double dx, dy;
    bool drags;
  };
  // The distance is the sum of both offsets without their signs and has to exceed 4: 3 and 2 make
  // 5 and drag, although the straight line is about 3.6, while 2 and 2, or 4 and 0, make 4 and do
  // not.
  const Case cases[] = {{3, 2, true}, {2, 2, false}, {-3, -2, true}, {0, 5, true}, {4, 0, false}, {0, -4, false}};
  for (const auto& c : cases) {
    press(entry("Take"), 200, 100);
    // The press alone marks the grid and the entry; the ghost waits for the distance.
    EXPECT_EQ(cls(grid()), "hearth-cal-grid hearth-cal-dragging") << c.dx << "," << c.dy;
    EXPECT_EQ(cls(entry("Take")), "hearth-cal-item hearth-status-ready hearth-cal-movable hearth-cal-held");
    move_to(day(5), 200 + c.dx, 100 + c.dy);
    EXPECT_EQ(ghost() != 0, c.drags) << c.dx << "," << c.dy;
    host_.mouse(grid(), EventKind::MouseLeave, {});
  }
}

TEST_F(PipelineCalendarTest, TheGhostFollowsThePointerFromWhereTheEntryWasGrabbed) {
  desk_.add(dated("Take", "2026-11-05T09:00"));
  mount();
  struct Case {
    ui::Rect entry;
    double press_x, press_y;
    double at_x, at_y;
    const char* style;
  };
  // The ghost's corner is the pointer minus the point where the entry was grabbed. In the first
  // row the 200 across is cut to 170, so 400 gives 230. In the second the point is 20 and 8, so
  // 300.5 and 200 give 280.5 and 192. In the third 30.5 - 10.25 is 20.25, and 5 - 20.25 is -15.25:
  // fractions are kept, and the ghost may reach past the window's edge.
  const Case cases[] = {
      // Grabbed 200px from its left edge: the ghost is 180px wide, so the
      // pointer stays on it 170px from its edge.
      {{50, 90, 300, 20}, 250, 98, 400, 300, "position: fixed; left: 230px; top: 292px; pointer-events: none;"},
      {{0, 0, 150, 20}, 20, 8, 300.5, 200, "position: fixed; left: 280.5px; top: 192px; pointer-events: none;"},
      {{10.25, 4, 150, 20}, 30.5, 10, 5, 2.5, "position: fixed; left: -15.25px; top: -3.5px; pointer-events: none;"},
  };
  for (const auto& c : cases) {
    host_.set_rect(entry("Take"), c.entry);
    press(entry("Take"), c.press_x, c.press_y);
    EXPECT_EQ(ghost(), 0u) << "no ghost before the pointer moves";
    move_to(grid(), c.at_x, c.at_y);
    const uint32_t g = ghost();
    ASSERT_NE(g, 0u);
    // pointer-events: none lets the pointer reach the day under the ghost; otherwise the ghost
    // itself would receive the enter and the release.
    EXPECT_EQ(host_.attr(g, "style"), c.style);
    EXPECT_EQ(cls(g), "hearth-cal-item hearth-cal-ghost hearth-status-ready");
    EXPECT_EQ(host_.text(g), "Take");
    const auto in_grid = host_.find_all_in(grid(), "div");
    EXPECT_EQ(in_grid.front(), g) << "the ghost is the grid's first child";
    host_.mouse(grid(), EventKind::MouseLeave, {});
  }
}

TEST_F(PipelineCalendarTest, ADropMovesTheItemToTheDayAtItsTimeOfDay) {
  desk_.add(dated("Timed", "2026-11-05T09:00"));
  desk_.add(dated("Whole day", "2026-11-05"));
  desk_.add(dated("Late", "2026-11-30T23:59"));
  mount();
  struct Case {
    const char* title;
    int to;
    const char* stored;
  };
  // A time of day is carried over unchanged, and an item without one gets none. The rows share one
  // view and their results add up: Late ends on the 1st, where the last check of this test needs
  // it.
  const Case cases[] = {
      {"Timed", 12, "2026-11-12T09:00"},
      {"Whole day", 12, "2026-11-12"},
      {"Late", 1, "2026-11-01T23:59"},
  };
  for (const auto& c : cases) {
    press(entry(c.title), 100, 100);
    move_to(day(c.to), 150, 180);
    enter(day(c.to));
    EXPECT_EQ(cls(day(c.to)).find("hearth-cal-drop") != std::string::npos, true) << c.title;
    release(day(c.to));
    EXPECT_EQ(desk_.env.stored(c.title).date, c.stored);
    EXPECT_EQ(day_of(c.title), c.to);
    EXPECT_EQ(cls(grid()), "hearth-cal-grid");
    EXPECT_EQ(ghost(), 0u);
    EXPECT_TRUE(host_.find_all(".hearth-cal-drop").empty());
    EXPECT_TRUE(host_.find_all(".hearth-cal-held").empty());
  }
  EXPECT_EQ(error_line(), "");

  // A release over another day drops even when the pointer hardly moved,
  // and over an entry of that day as well.
  press(entry("Timed"), 100, 100);
  // The day that receives the release decides, not the last one entered, since no enter is sent
  // here. The label is that of Late, which the third row moved to this day.
  release(host_.find_in(day(1), ".hearth-cal-label"));
  EXPECT_EQ(desk_.env.stored("Timed").date, "2026-11-01T09:00");
}

TEST_F(PipelineCalendarTest, ADropOnItsOwnDayStoresNothing) {
  desk_.add(ours("Morning", "2026-11-05T09:00"));
  mount();
  const uint64_t updated = desk_.env.stored("Morning").updated;
  desk_.env.clock().set(kTestNow + 3600);  // a write would stamp a new time

  press(entry("Morning"), 100, 100);
  move_to(day(12), 160, 200);
  enter(day(12));
  // Back to 4 pixels from the press, which alone would be no drag. The way to the 12th has already
  // made it one, so the click that follows must still be swallowed.
  move_to(day(5), 100, 104);
  enter(day(5));
  release(entry("Morning"));
  EXPECT_EQ(desk_.env.stored("Morning").updated, updated);
  EXPECT_EQ(desk_.env.stored("Morning").date, "2026-11-05T09:00");
  // The click the page sends after the drag opens nothing; the next one does.
  host_.click(entry("Morning"));
  EXPECT_TRUE(desk_.opened.empty());
  host_.click(entry("Morning"));
  EXPECT_EQ(desk_.opened, std::vector<std::string>{"/music/Morning.wav"});

  // Pressed and released without moving, it is a plain click.
  press(entry("Morning"), 100, 100);
  // Same day and no movement, so nothing may be left behind that would swallow the next click: the
  // count of opened files goes from 1 to 2.
  release(entry("Morning"));
  host_.click(entry("Morning"));
  EXPECT_EQ(desk_.opened.size(), 2u);
  EXPECT_EQ(desk_.env.stored("Morning").updated, updated);
}

TEST_F(PipelineCalendarTest, LeavingTheGridCancelsTheDrag) {
  desk_.add(dated("Take", "2026-11-05T09:00"));
  mount();
  press(entry("Take"), 100, 100);
  move_to(day(12), 160, 200);
  enter(day(12));
  ASSERT_NE(ghost(), 0u);
  host_.mouse(grid(), EventKind::MouseLeave, {});
  EXPECT_EQ(ghost(), 0u);
  EXPECT_TRUE(host_.find_all(".hearth-cal-drop").empty());
  EXPECT_TRUE(host_.find_all(".hearth-cal-held").empty());
  EXPECT_EQ(cls(grid()), "hearth-cal-grid");
  // Leaving has let go of the entry, so this release must not drop it on the 12th, and the move
  // after it must not bring the ghost back although it reports the left button as held.
  release(day(12));
  move_to(day(12), 170, 210);
  EXPECT_EQ(desk_.env.stored("Take").date, "2026-11-05T09:00");
  EXPECT_EQ(ghost(), 0u);
}

TEST_F(PipelineCalendarTest, AReleaseBesideTheDaysHidesTheGhostAndKeepsTheEntryHeld) {
  desk_.add(dated("Take", "2026-11-05T09:00"));
  mount();
  press(entry("Take"), 100, 100);
  move_to(day(12), 160, 200);
  // The weekday heads lie in the grid but belong to no day, so there is nothing to drop on. The
  // press is kept, and the next move brings the ghost back without a new one.
  release(host_.find(".hearth-cal-head"));
  EXPECT_EQ(ghost(), 0u);
  EXPECT_EQ(cls(grid()), "hearth-cal-grid hearth-cal-dragging");
  move_to(day(19), 160, 260);
  EXPECT_NE(ghost(), 0u);
  enter(day(19));
  release(day(19));
  EXPECT_EQ(desk_.env.stored("Take").date, "2026-11-19T09:00");
}

TEST_F(PipelineCalendarTest, PostsAndOtherButtonsStartNoDrag) {
  Item post = titled("Launch post", ItemKind::Social, ItemStatus::Queued, "2026-11-05");
  post.app = "hollowmere";
  desk_.add(post);
  desk_.add(dated("Take", "2026-11-05T09:00"));
  mount();
  struct Case {
    const char* title;
    int16_t button;
  };
  // The first row is refused for its item, the other two for their button. The rest of a drag is
  // sent all the same, since a press wrongly kept would show in the ghost, the marked day or the
  // stored date.
  for (const auto& c : {Case{"Launch post", 0}, Case{"Take", 2}, Case{"Take", 1}}) {
    press(entry(c.title), 100, 100, c.button);
    EXPECT_EQ(cls(grid()), "hearth-cal-grid") << c.title << " " << c.button;
    move_to(day(12), 160, 200);
    enter(day(12));
    EXPECT_EQ(ghost(), 0u);
    EXPECT_TRUE(host_.find_all(".hearth-cal-drop").empty());
    release(day(12));
  }
  EXPECT_EQ(desk_.env.stored("Launch post").date, "2026-11-05");
  EXPECT_EQ(desk_.env.stored("Take").date, "2026-11-05T09:00");
}

}  // namespace
}  // namespace hearthframe
