#include <gtest/gtest.h>

#include <chrono>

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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz + std::string(" ") + std::to_string(c.secs));
    EnvVar tz("TZ", c.tz);
    FixedWallClock clock(c.secs);
    EXPECT_EQ(today_text(), c.day);
    EXPECT_EQ(day_text(today()), c.day);
    EXPECT_EQ(day_text(std::chrono::system_clock::time_point{std::chrono::seconds{c.secs}}), c.day);
  }
}

}  // namespace
}  // namespace hearthframe
