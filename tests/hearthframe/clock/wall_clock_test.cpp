/*
 * Checks the wall clock and the date texts by replacing the clock and the time zone for the span
 * of a scope. FixedWallClock sets the seconds that wall_clock_secs, unix_now and today read, while
 * EnvVar sets TZ, which matters to local days only. The UTC texts and day numbers work from their
 * arguments, so their tables need no clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "hearthframe/clock/wall_clock.h"
#include "support/env_var.h"
#include "support/library_env.h"

namespace hearthframe {
namespace {

using sonivera::testing::EnvVar;
using sonivera::testing::FixedWallClock;

TEST(WallClock, TheSystemClockUnlessATestReplacesIt) {
  const auto system_now = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
  EXPECT_LE(std::abs(wall_clock_secs() - system_now), 2);
  {
    FixedWallClock clock(1'000);
    EXPECT_EQ(wall_clock_secs(), 1'000);
    EXPECT_EQ(unix_now(), 1'000u);
    clock.set(-5);  // a clock set before 1970
    EXPECT_EQ(wall_clock_secs(), -5);
    // The result is unsigned, so a time before 1970 is held at 0; a plain cast of -5 would give a
    // huge number.
    EXPECT_EQ(unix_now(), 0u);
  }
  EXPECT_LE(std::abs(wall_clock_secs() - system_now), 2);
}

TEST(WallClock, DaysAreLocalCalendarDays) {
  struct Case {
    const char* tz;
    int64_t secs;
    const char* day;
  };
  // POSIX zone strings: "EAST-10" is ten hours ahead of UTC.
  const Case cases[] = {
      {"UTC0", 1793869200, "2026-11-05"},    // 09:00 UTC
      {"EAST-10", 1793921400, "2026-11-06"},  // 23:30 UTC is the next morning there
      {"WEST+10", 1793869200, "2026-11-04"},  // and the evening before here
      {"UTC0", -43200, "1969-12-31"},
      {"UTC0", 0, "1970-01-01"},
  };
  // Ten hours added to 23:30 UTC on 5 November give 09:30 on the 6th; ten taken from 09:00 give
  // 23:00 on the 4th. -43200 is noon on the last day of 1969, which a division by 86400 that cuts
  // toward zero would call day 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz + std::string(" ") + std::to_string(c.secs));
    EnvVar tz("TZ", c.tz);
    FixedWallClock clock(c.secs);
    EXPECT_EQ(today_text(), c.day);
    EXPECT_EQ(day_text(today()), c.day);
    EXPECT_EQ(day_text(std::chrono::system_clock::time_point{std::chrono::seconds{c.secs}}), c.day);
  }
}

TEST(WallClock, UtcTextsOfUnixSeconds) {
  EnvVar tz("TZ", "EAST-10");  // the local zone plays no part
  struct Case {
    int64_t secs;
    const char* iso;
  };
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1741356309, "2025-03-07T14:05:09Z"},
      {1709164800 + 86399, "2024-02-29T23:59:59Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {253402300800, "10000-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(iso_time(c.secs), c.iso) << c.secs;
    // The expected day ends at the 'T' and not after ten characters, because the year 10000 has
    // five digits.
    EXPECT_EQ(utc_day_text(c.secs), std::string(c.iso).substr(0, std::string(c.iso).find('T'))) << c.secs;
  }
}

TEST(WallClock, DayNumbersOfDateTexts) {
  struct Case {
    const char* date;
    std::optional<int64_t> days;
  };
  // Month 13 of 1970 runs on into January 1971, 365 days after the epoch.
  const Case cases[] = {
      {"1970-01-01", 0},
      {"2026-11-05", 20762},
      {"1969-12-31", -1},
      {"2024-03-01", 19783},
      {"2024-02-30", 19783},  // no range check: one past the 29th
      {"+2026-11-05", 20762},
      {"2026-+11-5", 20762},
      {"1970-13-01", 365},
      {"2026-11", std::nullopt},
      {"2026-11-05T09", std::nullopt},
      {"2026--11-05", std::nullopt},
      {"2026-+-11-05", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
      {"9223372036854775807-01-01", std::nullopt},  // beyond 64 bits of days
  };
  for (const Case& c : cases) EXPECT_EQ(day_number(c.date), c.days) << c.date;
  // The last day is the largest whose seconds fit in a signed 64-bit number: they are
  // 9223372036854720000, and one day more would overflow.
  for (int64_t day : {int64_t{-719468}, int64_t{0}, int64_t{20762}, int64_t{106'751'991'167'300}})
    EXPECT_EQ(day_number(utc_day_text(day * 86400)), day) << day;
}

}  // namespace
}  // namespace hearthframe
