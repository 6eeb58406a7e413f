// The pipeline calendar in the real window (WebKitGTK on the tests' Xvfb
// display), driven through the X server: an entry pressed, dragged over the
// days and released on another one, then clicked; a right click on a media
// entry and on a post. What the drag stored is read back from disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hearthframe/library/item_file.h"
#include "hearthframe/ui/library/pipeline_calendar.h"
#include "support/library_views.h"
#include "support/window_script.h"
#include "window_fixture.h"

namespace {

using namespace platform_testing;
namespace library = hearthframe::library;
using library::Item;
using library::ItemKind;
using library::ItemStatus;
using sonivera::testing::LibraryDesk;
using sonivera::testing::library_view_root;
using sonivera::testing::LibraryRootProps;
using sonivera::testing::test_item;

// The script's expression for the cell of a day of the month shown.
std::string day_cell(int number) {
  // The grid has 42 cells for the 30 days of November, so a number such as 5 can stand on a cell
  // of the next month too; leaving out the `hearth-cal-out` cells makes the match unique. With no
  // match the expression is undefined.
  return "[...document.querySelectorAll('.hearth-cal-day:not(.hearth-cal-out)')].find((d) => "
         "d.querySelector('.hearth-cal-num').textContent === '" +
         std::to_string(number) + "')";
}

// The desk's clock reads 5 November 2026: the calendar shows that month.
struct CalendarWindow : WindowTest {
  LibraryDesk desk;

  void SetUp() override {
    // This entry has a time of day and the post has none; the drag test relies on 09:00 surviving
    // the move.
    Item take = test_item("sonivera:/music/take.wav", ItemKind::Video, ItemStatus::Ready, "2026-11-05T09:00");
    take.app = "sonivera";
    take.title = "Morning take";
    take.open = "/music/take.wav";
    desk.add(take);
    Item post = test_item("hollowmere:launch", ItemKind::Blog, ItemStatus::Queued, "2026-11-06");
    post.app = "hollowmere";
    post.title = "Launch post";
    desk.add(post);
    open("Calendar test");
    // A fatal failure inside open() returns from open() alone, so it is checked here before
    // `window` is used.
    ASSERT_FALSE(HasFatalFailure());
    // The view gets a pointer to `desk.opened`, which is where the tests see what a click opened.
    window->mount(ui::component(library_view_root, LibraryRootProps{&desk.opened, hearthframe::PipelineCalendar}));
    ASSERT_TRUE(page_becomes("document.querySelectorAll('.hearth-cal-item').length === 2")) << page_html();
  }

  // "x y" of the middle of what the expression gives, and its two numbers.
  std::string middle(const std::string& element) { return sonivera::testing::middle_of_element(*window, element); }
  // Splits at the blank: `120 45` gives 120 and 45.
  static std::pair<int, int> numbers(const std::string& xy) {
    const size_t blank = xy.find(' ');
    return {std::stoi(xy.substr(0, blank)), std::stoi(xy.substr(blank + 1))};
  }
  // The title goes into a single-quoted script string, so it must hold no quote or backslash; the
  // first entry containing it is taken.
  std::string entry(const std::string& title) {
    return "[...document.querySelectorAll('.hearth-cal-item')].find((e) => e.textContent.includes('" + title + "'))";
  }
};

TEST_F(CalendarWindow, ARealDragMovesAnEntryToAnotherDay) {
  EXPECT_EQ(text("document.querySelector('.hearth-cal-month').textContent"), "November 2026");
  EXPECT_EQ(text("document.querySelectorAll('.hearth-cal-day').length"), "42");
  const auto [from_x, from_y] = numbers(middle(entry("Morning take")));
  const auto [to_x, to_y] = numbers(middle(day_cell(12)));
  // How far right of the entry's left edge the pointer grabs it, at most 170. With the edge at 100
  // and the pointer at 160 it is 60; in an entry 400 wide the middle would give 200, cut to 170,
  // which keeps the pointer inside the 180px ghost.
  const std::string grab_x = text("Math.min(170, " + std::to_string(from_x) + " - " + entry("Morning take") +
                                  ".getBoundingClientRect().left)");

  // Pressed and carried over the days, not yet released.
  std::string steps;
  // Multiplying before dividing spreads the integer steps and ends exactly on the target: from 100
  // to 250 the stops are 125, 150, 175, 200, 225 and 250. With `i / 6` first, the pointer would
  // stay put until the last step.
  for (int i = 1; i <= 6; ++i)
    steps += " sleep 0.05 mousemove --window " + id() + " " + std::to_string(from_x + (to_x - from_x) * i / 6) + " " +
             std::to_string(from_y + (to_y - from_y) * i / 6);
  // The X server keeps the button down after xdotool exits, so the page can be examined in
  // mid-drag until the separate mouseup.
  ASSERT_EQ(xdotool("mousemove --window " + id() + " " + std::to_string(from_x) + " " + std::to_string(from_y) +
                    " sleep 0.1 mousedown 1" + steps),
            0);
  ASSERT_TRUE(page_becomes("!!document.querySelector('.hearth-cal-ghost')")) << page_html();
  EXPECT_TRUE(page_becomes(day_cell(12) + ".classList.contains('hearth-cal-drop')")) << page_html();
  EXPECT_EQ(text("document.querySelector('.hearth-cal-grid').className"), "hearth-cal-grid hearth-cal-dragging");
  EXPECT_EQ(text("document.querySelector('.hearth-cal-held .hearth-cal-label').textContent"), "Morning take");
  // The page computes both sides, so the two numbers are written out the same way and can be
  // compared as text.
  EXPECT_EQ(text("document.querySelector('.hearth-cal-ghost').getBoundingClientRect().left"),
            text(std::to_string(to_x) + " - " + grab_x))
      << "the ghost keeps the grab point under the pointer";
  EXPECT_EQ(text("getComputedStyle(document.querySelector('.hearth-cal-ghost')).width"), "180px");

  ASSERT_EQ(xdotool("mouseup 1"), 0);
  ASSERT_TRUE(page_becomes("!!" + day_cell(12) + ".querySelector('.hearth-cal-item')")) << page_html();
  // Only the day differs from 2026-11-05T09:00; the time is kept.
  EXPECT_EQ(desk.env.stored("sonivera:/music/take.wav").date, "2026-11-12T09:00");
  EXPECT_EQ(text("!!" + day_cell(5) + ".querySelector('.hearth-cal-item')"), "false");
  EXPECT_EQ(text("document.querySelector('.hearth-cal-grid').className"), "hearth-cal-grid");
  EXPECT_EQ(text("document.querySelectorAll('.hearth-cal-ghost, .hearth-cal-drop, .hearth-cal-held').length"), "0");
  EXPECT_TRUE(desk.opened.empty()) << "the drag opened nothing";

  // A plain click on the moved entry opens it.
  ASSERT_TRUE(sonivera::testing::point_at(*window, middle(entry("Morning take"))));
  ASSERT_EQ(xdotool("click 1"), 0);
  ASSERT_TRUE(window->run_until([&] { return !desk.opened.empty(); }, 10s));
  EXPECT_EQ(desk.opened, std::vector<std::string>{"/music/take.wav"});
  EXPECT_EQ(desk.env.stored("sonivera:/music/take.wav").date, "2026-11-12T09:00");
}

TEST_F(CalendarWindow, ARightClickOnAMediaEntryOpensTheFormInPlaceOfThePagesMenu) {
  // Records for each contextmenu event whether its default was already prevented when it reached
  // the document. The comma expression ends in a string so that the script has an answer to
  // compare.
  ASSERT_EQ(text("(window.__menus = [], document.addEventListener('contextmenu', (e) => "
                 "window.__menus.push(e.defaultPrevented)), 'listening')"),
            "listening");
  ASSERT_TRUE(sonivera::testing::point_at(*window, middle(entry("Morning take"))));
  ASSERT_EQ(xdotool("click 3"), 0);
  ASSERT_TRUE(page_becomes("!!document.querySelector('.hearth-cal-edit')")) << page_html();
  EXPECT_EQ(text("JSON.stringify(window.__menus)"), "[true]");
  EXPECT_EQ(text("document.querySelector('.hearth-cal-edit-title').textContent"), "Move \u201cMorning take\u201d to");
  EXPECT_EQ(text("document.querySelector('.hearth-cal-edit input[type=date]').value"), "2026-11-05");
  EXPECT_EQ(text("document.querySelector('.hearth-cal-edit input[type=time]').value"), "09:00");
  EXPECT_EQ(text("document.querySelector('.hearth-cal-grid').className"), "hearth-cal-grid")
      << "the secondary button starts no drag";

  // A post leaves the page's own menu alone (closed again with Escape).
  ASSERT_TRUE(sonivera::testing::point_at(*window, middle(entry("Launch post"))));
  ASSERT_EQ(xdotool("click 3"), 0);
  // The form from the first click is still open, so the second recorded event is the sign that
  // this click arrived.
  ASSERT_TRUE(page_becomes("window.__menus.length === 2")) << page_html();
  EXPECT_EQ(text("JSON.stringify(window.__menus)"), "[true,false]");
  xdotool("key Escape");
  // The form still names the first entry: neither the click on the post nor Escape changed it.
  EXPECT_EQ(text("document.querySelector('.hearth-cal-edit-title').textContent"), "Move \u201cMorning take\u201d to");
  EXPECT_TRUE(desk.opened.empty());
}

}  // namespace
