// Reading, removing and changing one library item in place, for the views
// and the agent tools. Each call resolves the folder, reads the item's file
// afresh, changes it and writes it back whole (item_file.h); none goes
// through the publishing merge, so none touches `auto`. A failed call leaves
// the file as it was. Without a library folder the changing calls fail with
// kNoLibraryFolder; get_item gives none and remove_item succeeds.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "hearthframe/library/item.h"

namespace hearthframe::library {

// The item, or none when there is no folder, no file or no readable item.
std::optional<Item> get_item(std::string_view id);

// Deletes the item's file; an item that is not there is no failure.
sonivera::Status remove_item(std::string_view id);

// Sets the status by hand: `manual` becomes true and the item moves to today
// (a time of day is dropped). Posts are not refused here.
sonivera::Status set_status_by_hand(std::string_view id, ItemStatus status);

// Moves a media item to a day ("2026-11-05") or a day and time
// ("2026-11-05T09:00"), given with white space around it or not. Other forms
// and days that do not exist fail with "a date is like 2026-11-05 or
// 2026-11-05T09:00, not {}"; a post fails with "a post's date is in its own
// file: move it in Hollowmere".
sonivera::Status set_item_date(std::string_view id, std::string_view date);

// Replaces the tags with clean_tags of the texts.
sonivera::Status set_item_tags(std::string_view id, const std::vector<std::string>& tags);

// Replaces the notes with the text trimmed; blank notes leave the file without.
sonivera::Status set_item_notes(std::string_view id, std::string_view notes);

// Each text trimmed of white space, blank ones left out; order and
// duplicates kept.
std::vector<std::string> clean_tags(const std::vector<std::string>& tags);

// Exactly "%Y-%m-%d" with two-digit fields and a real calendar day.
bool is_valid_day(std::string_view text);
// The day of such a text, or none.
std::optional<std::chrono::year_month_day> parse_day(std::string_view text);
// That, or exactly "%Y-%m-%dT%H:%M" with hours 00-23 and minutes 00-59.
bool is_valid_item_date(std::string_view text);

// The file's last-modification time (links followed); none when its metadata
// cannot be read. Format it with day_text (clock/wall_clock.h).
std::optional<std::chrono::system_clock::time_point> modified_time(const std::filesystem::path& path);

}  // namespace hearthframe::library
