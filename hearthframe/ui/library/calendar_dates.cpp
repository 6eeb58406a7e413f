#include "hearthframe/ui/library/calendar_dates.h"

#include "hearthframe/clock/wall_clock.h"

namespace hearthframe {
namespace {

using namespace std::chrono;

constexpr std::string_view kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};

// The end of the text counts as a beginning.
bool begins_char(std::string_view text, size_t at) {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// The first n bytes, unless that would cut a character in two.
std::string_view leading_bytes(std::string_view text, size_t n) {
  if (text.size() <= n || !begins_char(text, n)) return text;
  return text.substr(0, n);
}

// A month whose grid, a week either side at most, stays within the range
// of the year type: the very first and last months are left out.
bool showable(year_month month) {
  return month.ok() && month > year::min() / January && month < year::max() / December;
}

}  // namespace

std::string_view date_day_part(std::string_view date) { return leading_bytes(date, 10); }

std::optional<std::string_view> date_time_part(std::string_view date) {
  if (date.size() < 16 || !begins_char(date, 11) || !begins_char(date, 16)) return std::nullopt;
  return date.substr(11, 5);
}

std::string edited_date_text(std::string_view day, std::string_view time) {
  std::string text(day);
  if (time.empty()) return text;
  text += 'T';
  text += leading_bytes(time, 5);
  return text;
}

std::string moved_date_text(const library::Item& item, year_month_day day) {
  std::string text = day_text(day);
  if (const auto time = date_time_part(item.date)) {
    text += 'T';
    text += *time;
  }
  return text;
}

std::vector<year_month_day> add_days(year_month_day start, int count) {
  std::vector<year_month_day> out;
  const sys_days first{start};
  for (int i = 0; i < count; ++i) out.emplace_back(first + days{i});
  return out;
}

year_month_day first_of_month(year_month_day day) { return day.year() / day.month() / 1; }

// Each neighbour is formed only where it exists, so no year beyond the
// type's range is ever made.
std::optional<year_month_day> previous_month(year_month_day month) {
  const year_month from = month.year() / month.month();
  if (!(from > year::min() / January)) return std::nullopt;
  const year_month to = from - months{1};
  if (!showable(to)) return std::nullopt;
  return to / 1;
}

std::optional<year_month_day> next_month(year_month_day month) {
  const year_month from = month.year() / month.month();
  if (!(from < year::max() / December)) return std::nullopt;
  const year_month to = from + months{1};
  if (!showable(to)) return std::nullopt;
  return to / 1;
}

std::vector<year_month_day> month_grid(year_month_day month) {
  const year_month_day first = first_of_month(month);
  const sys_days start = sys_days{first} - days{weekday{sys_days{first}}.iso_encoding() - 1};
  // Through the month's last day, so the first of the next month is never
  // formed as a date (it may lie beyond the year type's range).
  const sys_days next = sys_days{first.year() / first.month() / last} + days{1};
  const int span = (next - start).count();
  return add_days(year_month_day{start}, (span + 6) / 7 * 7);
}

std::string month_heading(year_month_day month) {
  // day_text writes the year as "%Y" does, at least four digits.
  const std::string day = day_text(first_of_month(month));
  return std::string(kMonthNames[static_cast<unsigned>(month.month()) - 1]) + " " + day.substr(0, day.size() - 6);
}

}  // namespace hearthframe
