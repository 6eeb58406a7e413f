/*
 * Changes one item by reading its file, editing the copy in memory and writing the whole file
 * back, with `updated` stamped on the way. The setters supply only the edit, as a function, and
 * share change_item for the rest; an edit that returns an error stops before the stamp and the
 * write. Dates are checked by position, digit for digit, and then against the calendar. No state
 * is kept between calls.
 */
#include "hearthframe/library/item_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/text.h"
#include "hearthframe/clock/wall_clock.h"
#include "hearthframe/library/item_file.h"
#include "hearthframe/library/item_path.h"

namespace hearthframe::library {
namespace {

using sonivera::Error;
using sonivera::Result;
using sonivera::Status;

constexpr std::string_view kBadDate = "a date is like 2026-11-05 or 2026-11-05T09:00, not ";
constexpr std::string_view kPostDate = "a post's date is in its own file: move it in Hollowmere";

// The common road of every change: read afresh, change, stamp, write whole.
template <class Change>
Status change_item(const std::filesystem::path& folder, std::string_view id, Change&& change) {
  auto item = load_item_in(folder, id);
  if (!item) return std::move(item).error();
  if (Status changed = change(*item); !changed) return changed;
  item->updated = unix_now();
  return write_item(folder, *item);
}

template <class Change>
Status change_item(std::string_view id, Change&& change) {
  auto folder = library_folder();
  if (!folder) return std::move(folder).error();
  return change_item(*folder, id, std::forward<Change>(change));
}

// The value of the `count` ASCII digits at `at`, or -1 when one is no digit.
int digits_at(std::string_view text, size_t at, size_t count) {
  // `text` must reach to at + count; the callers check its length first. Signs and spaces are no
  // digits, so "+5" gives -1.
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The day of the first ten characters, "%Y-%m-%d" digit for digit.
std::optional<std::chrono::year_month_day> day_prefix(std::string_view text) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const int year = digits_at(text, 0, 4), month = digits_at(text, 5, 2), day = digits_at(text, 8, 2);
  // Tested before the casts below, where -1 would turn into a huge unsigned number.
  if (year < 0 || month < 0 || day < 0) return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                        std::chrono::day{static_cast<unsigned>(day)}};
  // Well-formed digits may still name no day: 2026-02-30 and a month of 00 end here.
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

bool valid_day_prefix(std::string_view text) { return day_prefix(text).has_value(); }

}  // namespace

std::optional<Item> get_item(std::string_view id) {
  auto folder = library_root();
  if (!folder) return std::nullopt;
  auto item = load_item_in(*folder, id);
  if (!item) return std::nullopt;
  return std::move(item).value();
}

Status remove_item(std::string_view id) {
  auto folder = library_root();
  if (!folder) return {};
  // A file already gone gives ENOENT, which counts as removed. errno is read right after unlink,
  // before another call can change it.
  if (::unlink(item_file_name(*folder, id).c_str()) != 0 && errno != ENOENT) return Error::last_os();
  return {};
}

Status set_status_by_hand(std::string_view id, ItemStatus status) {
  return change_item(id, [&](Item& item) -> Status {
    item.status = status;
    item.manual = true;
    item.date = today_text();
    return {};
  });
}

Status set_item_date(std::string_view id, std::string_view date) {
  // Resolved here and not by the two-argument change_item, so that a missing folder is reported
  // before a bad date, and a bad date before the item is read.
  auto folder = library_folder();
  if (!folder) return std::move(folder).error();
  const std::string_view trimmed = sonivera::trim_white_space(date);
  if (!is_valid_item_date(trimmed)) return Error(std::string(kBadDate) + std::string(trimmed));
  return change_item(*folder, id, [&](Item& item) -> Status {
    // Only the item itself tells whether it is a post, so this check waits until the file is read;
    // the error then keeps it from being written.
    if (is_post(item.kind)) return Error(std::string(kPostDate));
    item.date = std::string(trimmed);
    return {};
  });
}

Status set_item_tags(std::string_view id, const std::vector<std::string>& tags) {
  return change_item(id, [&](Item& item) -> Status {
    item.tags = clean_tags(tags);
    return {};
  });
}

Status set_item_notes(std::string_view id, std::string_view notes) {
  return change_item(id, [&](Item& item) -> Status {
    item.notes = std::string(sonivera::trim_white_space(notes));
    return {};
  });
}

std::vector<std::string> clean_tags(const std::vector<std::string>& tags) {
  std::vector<std::string> out;
  for (const std::string& tag : tags) {
    const std::string_view trimmed = sonivera::trim_white_space(tag);
    // The list {" demo ", " ", "demo"} becomes {"demo", "demo"}.
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

bool is_valid_day(std::string_view text) { return parse_day(text).has_value(); }

std::optional<std::chrono::year_month_day> parse_day(std::string_view text) {
  // day_prefix ignores what follows the tenth character, so the exact length is tested here.
  if (text.size() != 10) return std::nullopt;
  return day_prefix(text);
}

bool is_valid_item_date(std::string_view text) {
  if (text.size() == 10) return valid_day_prefix(text);
  // The length is tested first, so the positions read after it exist. With 'T' at 10 and ':' at
  // 13, the hour is at 11 and the minute at 14.
  if (text.size() != 16 || !valid_day_prefix(text) || text[10] != 'T' || text[13] != ':') return false;
  const int hour = digits_at(text, 11, 2), minute = digits_at(text, 14, 2);
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
}

std::optional<std::chrono::system_clock::time_point> modified_time(const std::filesystem::path& path) {
  if (holds_nul(path)) return std::nullopt;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  using namespace std::chrono;
  return system_clock::time_point{
      duration_cast<system_clock::duration>(seconds{st.st_mtim.tv_sec} + nanoseconds{st.st_mtim.tv_nsec})};
}

}  // namespace hearthframe::library
