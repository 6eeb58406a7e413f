// How the pipeline calendar reads an item's date text and lays out a month:
// the day and time parts of a date, the text that moves an item to another
// day, the month's grid of whole weeks from Monday, the months the user can
// page to, and the heading. Dates are std::chrono calendar days; nothing
// here reads the clock or the locale.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hearthframe/library/item.h"

namespace hearthframe {

// The first 10 bytes ("2026-11-05"); the whole text when it is that short,
// or when byte 10 lies inside a character.
std::string_view date_day_part(std::string_view date);
// Bytes 11 to 15 ("09:00" of "2026-11-05T09:00") when the text has at least
// 16 bytes and bytes 11 and 16 begin characters; else none.
std::optional<std::string_view> date_time_part(std::string_view date);

// What the edit form stores: the day alone without a time, else the day, "T"
// and the time's first 5 bytes (a time input may give seconds, which go).
std::string edited_date_text(std::string_view day, std::string_view time);

// The day "%Y-%m-%d", followed by "T" and the item's time part when it has
// one: the item goes to that day at the same time of day.
std::string moved_date_text(const library::Item& item, std::chrono::year_month_day day);

// start, start + 1 day, ... count days in all.
std::vector<std::chrono::year_month_day> add_days(std::chrono::year_month_day start, int count);

// The first day of the day's month.
std::chrono::year_month_day first_of_month(std::chrono::year_month_day day);

// The first of the month before and after; none when that month's grid
// would reach beyond the range of std::chrono::year, so the very first and
// last months of that range are never shown.
std::optional<std::chrono::year_month_day> previous_month(std::chrono::year_month_day month);
std::optional<std::chrono::year_month_day> next_month(std::chrono::year_month_day month);

// The days the grid of the month shows: from the Monday on or before its
// first day up to the end of the week that holds its last, 28, 35 or 42.
std::vector<std::chrono::year_month_day> month_grid(std::chrono::year_month_day month);

// "November 2026": the English month name whatever the locale, and the year.
std::string month_heading(std::chrono::year_month_day month);

}  // namespace hearthframe
