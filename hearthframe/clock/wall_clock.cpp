#include "hearthframe/clock/wall_clock.h"

#include <time.h>

#include <atomic>
#include <charconv>

namespace hearthframe {
namespace {

std::atomic<WallClock> g_clock{nullptr};

int64_t system_secs() {
  using namespace std::chrono;
  return floor<seconds>(system_clock::now()).time_since_epoch().count();
}

// Zero-padded decimal digits; numbers never go through the user's locale.
void append_padded(std::string& out, long long value, int width) {
  char digits[24];
  const bool negative = value < 0;
  const auto magnitude = negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  auto end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  if (negative) out += '-';
  for (auto length = end - digits; length < width; ++length) out += '0';
  out.append(digits, end);
}

struct CivilDay {
  long long year;
  unsigned month, day;
};

std::string day_string(const CivilDay& d) {
  std::string out;
  out.reserve(10);
  append_padded(out, d.year, 4);
  out += '-';
  append_padded(out, d.month, 2);
  out += '-';
  append_padded(out, d.day, 2);
  return out;
}

CivilDay local_day(int64_t secs) {
  // glibc's localtime_r reads TZ only once per process unless asked again;
  // a changed zone (tests set TZ) must show on the next day text.
  ::tzset();
  const auto t = static_cast<time_t>(secs);
  struct tm local {};
  if (::localtime_r(&t, &local) != nullptr)
    return {local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday)};
  // Only a year beyond the C library's range gets here: the UTC day is the
  // best there is.
  using namespace std::chrono;
  const year_month_day ymd{floor<days>(sys_seconds{seconds{secs}})};
  return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day())};
}

}  // namespace

int64_t wall_clock_secs() {
  const WallClock clock = g_clock.load(std::memory_order_acquire);
  return clock ? clock() : system_secs();
}

WallClock set_wall_clock(WallClock clock) { return g_clock.exchange(clock, std::memory_order_acq_rel); }

uint64_t unix_now() {
  const int64_t secs = wall_clock_secs();
  return secs < 0 ? 0 : static_cast<uint64_t>(secs);
}

std::chrono::year_month_day today() {
  using namespace std::chrono;
  const CivilDay d = local_day(wall_clock_secs());
  return year_month_day{year{static_cast<int>(d.year)}, month{d.month}, day{d.day}};
}

std::string today_text() { return day_string(local_day(wall_clock_secs())); }

std::string day_text(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  return day_string(local_day(floor<seconds>(at).time_since_epoch().count()));
}

std::string day_text(std::chrono::year_month_day day) {
  return day_string({static_cast<int>(day.year()), static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day())});
}

}  // namespace hearthframe
