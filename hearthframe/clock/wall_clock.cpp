#include "hearthframe/clock/wall_clock.h"

#include <time.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <system_error>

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

// The calendar day of a day number (days since 1970-01-01), by the era
// arithmetic of the proleptic Gregorian calendar: exact for every int64 day
// that a clock in seconds can reach, where std::chrono's year stops at 32767.
CivilDay civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The inverse, for any integers: a month or day out of range just counts on
// from the year's start. 128 bits, so no input of 64 bits overflows.
__int128 days_from_civil(__int128 y, __int128 m, __int128 d) {
  y -= m <= 2 ? 1 : 0;
  const __int128 era = (y >= 0 ? y : y - 399) / 400;
  const __int128 yoe = y - era * 400;
  const __int128 doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const __int128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

std::optional<int64_t> signed_decimal(std::string_view text) {
  // One sign: "+5" and "-5", never "+-5".
  if (text.starts_with("+") && !text.starts_with("+-")) text.remove_prefix(1);
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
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

std::string utc_day_text(int64_t secs) {
  const CivilDay day = civil_from_days(floor_div(secs, 86400));
  return day_string(day);
}

std::string iso_time(int64_t secs) {
  const int64_t in_day = secs - floor_div(secs, 86400) * 86400;
  std::string out = utc_day_text(secs);
  out += 'T';
  append_padded(out, in_day / 3600, 2);
  out += ':';
  append_padded(out, in_day / 60 % 60, 2);
  out += ':';
  append_padded(out, in_day % 60, 2);
  out += 'Z';
  return out;
}

std::optional<int64_t> day_number(std::string_view date) {
  const size_t first = date.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = date.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto year = signed_decimal(date.substr(0, first));
  const auto month = signed_decimal(date.substr(first + 1, second - first - 1));
  const auto day = signed_decimal(date.substr(second + 1));
  if (!year || !month || !day) return std::nullopt;
  const __int128 days = days_from_civil(*year, *month, *day);
  if (days < INT64_MIN || days > INT64_MAX) return std::nullopt;
  return static_cast<int64_t>(days);
}

}  // namespace hearthframe
