/*
 * Checks, mostly through tables, the functions that read and build an item's date text and those
 * that lay out calendar months. A date is text: a day of ten bytes, optionally followed by "T" and
 * a time of five. The splitting functions take such a text apart, and the editing and moving
 * functions put one together again. Paging and the month grid belong together, since paging
 * refuses a month whose grid would leave the range of std::chrono::year.
 */
#include "hearthframe/ui/library/calendar_dates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <optional>
#include <string>

#include "hearthframe/clock/wall_clock.h"

namespace hearthframe {
namespace {

using namespace std::chrono;

// Both parts are cut by byte position, not parsed. In "2026-11-05T09:00:30" the day is bytes 0 to
// 9 and the time bytes 11 to 15, and the seconds fall away. "2026-11-05T9:0" has 14 bytes, too few
// for a time, so it counts as a day alone. A text shorter than ten bytes is its own day part.
TEST(CalendarDates, TheDayAndTimePartsOfADateText) {
  struct Case {
    std::string date;
    std::string day;
    std::optional<std::string> time;
  };
  const Case cases[] = {
      {"2026-11-05", "2026-11-05", std::nullopt},
      {"2026-11-05T09:00", "2026-11-05", "09:00"},
      {"2026-11-05T9", "2026-11-05", std::nullopt},
      {"2026-11-05T9:0", "2026-11-05", std::nullopt},
      {"2026-11-05T09:00:30", "2026-11-05", "09:00"},
      {"2026-11-5", "2026-11-5", std::nullopt},
      {"", "", std::nullopt},
      // A character that begins at byte 10 is cut off; one that holds it
      // keeps the whole text, which names no day.
      {"2026-11-05\u00e9", "2026-11-05", std::nullopt},
      {"2026-11-0\u00e9", "2026-11-0\u00e9", std::nullopt},
      // Bytes 11 and 16 must begin characters.
      {"2026-11-05T09:0\u00e9", "2026-11-05", std::nullopt},
      {"2026-11-05\u00e909:00", "2026-11-05", std::nullopt},
      {"2026-11-05T09:00\u00e9", "2026-11-05", "09:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(date_day_part(c.date), c.day) << c.date;
    const auto time = date_time_part(c.date);
    EXPECT_EQ(time ? std::optional<std::string>(*time) : std::nullopt, c.time) << c.date;
  }
}

TEST(CalendarDates, TheEditFormKeepsHoursAndMinutes) {
  struct Case {
    const char* day;
    const char* time;
    const char* stored;
  };
  const Case cases[] = {
      {"2026-11-05", "", "2026-11-05"},
      {"2026-11-05", "10:30", "2026-11-05T10:30"},
      {"2026-11-05", "10:30:15", "2026-11-05T10:30"},
      {"2026-11-05", "10:30:15.250", "2026-11-05T10:30"},
      {"2026-11-05", "9:5", "2026-11-05T9:5"},
      {"2026-11-05", "10:3\u00e9", "2026-11-05T10:3\u00e9"},
  };
  for (const auto& c : cases) EXPECT_EQ(edited_date_text(c.day, c.time), c.stored) << c.time;
}

TEST(CalendarDates, AMovedItemKeepsItsTimeOfDay) {
  library::Item item;
  const year_month_day twelfth = 2026y / November / 12;
  struct Case {
    const char* date;
    const char* moved;
  };
  // The time is carried over only if the old text holds a full one: "T09:00" survives, while "T9"
  // is dropped and leaves the bare day.
  const Case cases[] = {
      {"2026-11-05T09:00", "2026-11-12T09:00"},
      {"2026-11-05", "2026-11-12"},
      {"2026-11-05T9", "2026-11-12"},
      {"", "2026-11-12"},
  };
  for (const auto& c : cases) {
    item.date = c.date;
    EXPECT_EQ(moved_date_text(item, twelfth), c.moved) << c.date;
  }
  item.date = "2026-11-05T09:00";
  // The year is padded to four digits. Otherwise the day would be shorter than ten bytes and the
  // time would no longer begin at byte 11.
  EXPECT_EQ(moved_date_text(item, 987y / March / 1), "0987-03-01T09:00");
}

// A grid runs from the Monday on or before the 1st to the Sunday on or after the month's last day.
// November 2026 starts on a Sunday, so six days of October come first; 6 + 30 = 36 days need six
// weeks, which makes 42 cells. The day within the given date plays no part, as the case from
// mid-February shows.
TEST(CalendarDates, MonthGridsAreWholeWeeksFromMonday) {
  struct Case {
    year_month_day month;
    size_t cells;
    year_month_day first;
    year_month_day last;
  };
  const Case cases[] = {
      {2027y / February / 1, 28, 2027y / February / 1, 2027y / February / 28},  // starts on a Monday
      {2026y / November / 1, 42, 2026y / October / 26, 2026y / December / 6},   // starts on a Sunday
      {2026y / February / 1, 35, 2026y / January / 26, 2026y / March / 1},
      {2024y / February / 15, 35, 2024y / January / 29, 2024y / March / 3},     // a leap year, from mid-month
      {2026y / December / 1, 35, 2026y / November / 30, 2027y / January / 3},
  };
  for (const auto& c : cases) {
    const auto days = month_grid(c.month);
    ASSERT_EQ(days.size(), c.cells) << day_text(c.month);
    EXPECT_EQ(days.front(), c.first) << day_text(c.month);
    EXPECT_EQ(days.back(), c.last) << day_text(c.month);
    // year_month_day has no arithmetic in days, so neighbours are compared as sys_days. The step
    // must also be one day across the ends of months and years.
    for (size_t i = 1; i < days.size(); ++i) EXPECT_EQ(sys_days{days[i]} - sys_days{days[i - 1]}, std::chrono::days{1});
    EXPECT_EQ(weekday{sys_days{days.front()}}, Monday);
  }
  // The count includes the starting day, so 3 from 30 December ends on 1 January.
  EXPECT_EQ(add_days(2026y / December / 30, 3),
            (std::vector<year_month_day>{2026y / December / 30, 2026y / December / 31, 2027y / January / 1}));
  EXPECT_TRUE(add_days(2026y / December / 30, 0).empty());
}

TEST(CalendarDates, PagingThroughMonthsStopsAtTheEndsOfTheDateRange) {
  EXPECT_EQ(previous_month(2027y / January / 1), 2026y / December / 1);
  EXPECT_EQ(next_month(2026y / December / 1), 2027y / January / 1);
  // Paging lands on the 1st whatever day it starts from.
  EXPECT_EQ(next_month(2026y / November / 17), 2026y / December / 1);
  const year first = year::min(), last = year::max();
  EXPECT_EQ(previous_month(first / March / 1), first / February / 1);
  EXPECT_EQ(previous_month(first / February / 1), std::nullopt) << "its grid would begin before the range";
  EXPECT_EQ(next_month(last / October / 1), last / November / 1);
  EXPECT_EQ(next_month(last / November / 1), std::nullopt) << "its grid would end after the range";
  // The last month that paging reaches still needs a valid grid: its closing days fall in December
  // of the same year.
  const auto end = month_grid(last / November / 1);
  EXPECT_TRUE(end.back().ok());
  EXPECT_EQ(end.back().year(), last);
}

TEST(CalendarDates, HeadingsAreEnglishWhateverTheLocale) {
  // GTK sets the user's locale; a German one changes nothing.
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  EXPECT_EQ(month_heading(2026y / November / 5), "November 2026");
  EXPECT_EQ(month_heading(2027y / March / 31), "March 2027");
  EXPECT_EQ(month_heading(987y / May / 1), "May 0987");
  // The locale belongs to the whole process, so it is put back for the tests that run later.
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace hearthframe
