// The wall clock of the shared library: unix seconds and local calendar days.
// Every module that stores or compares a time of day reads it here (library
// items, hand-off files, usage statistics, update checks), so a test can put
// a clock of its own in place of the system's for the whole process.
//
//   int64_t fake_now() { return 1'793'000'000; }
//   auto previous = hearthframe::set_wall_clock(fake_now);
//   ...                                   // every module now reads fake_now
//   hearthframe::set_wall_clock(previous);
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hearthframe {

// Seconds since 1970-01-01 UTC; negative when the clock reads earlier.
using WallClock = int64_t (*)();

// The clock's reading through the current source.
int64_t wall_clock_secs();

// Puts `clock` in place of the system clock (nullptr: the system clock again)
// and returns the previous source, nullptr for the system's. Safe to call
// while other threads read the clock.
WallClock set_wall_clock(WallClock clock);

// Whole seconds since 1970-01-01 UTC; 0 when the clock reads earlier.
uint64_t unix_now();

// The current calendar day in the local time zone, as a date and as text,
// "2026-11-05".
std::chrono::year_month_day today();
std::string today_text();

// The calendar day of a moment in the local time zone, "2026-11-05".
std::string day_text(std::chrono::system_clock::time_point at);

// A calendar day as text, "2026-11-05": the year at least four digits, month
// and day two.
std::string day_text(std::chrono::year_month_day day);

// The UTC calendar day of unix seconds, "2026-11-05" (a year beyond 9999
// gets more digits).
std::string utc_day_text(int64_t secs);
// The UTC date and time of unix seconds, "2026-11-05T09:00:00Z".
std::string iso_time(int64_t secs);

// The days since 1970-01-01 (proleptic Gregorian) of a date text: split at
// its first two "-" into year, month and day, each a decimal integer with an
// optional sign; month and day are not range-checked, so "2026-01-32" is
// 2026-02-01. None when a part is missing or does not read, or the day lies
// beyond 64 bits.
std::optional<int64_t> day_number(std::string_view date);

}  // namespace hearthframe
