#include "app/preferences.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <system_error>

#include "core/atomic_file.h"
#include "core/decimal_text.h"
#include "core/text.h"
#include "platform/folders/folders.h"

namespace sonivera {
namespace {

constexpr std::string_view kFolderName = "verbolan";
constexpr std::string_view kSidebarWidthName = "sidebar-width";
constexpr std::string_view kLastFolderName = "last-folder";

std::optional<std::filesystem::path> preference_path(std::string_view name) {
  auto roaming = platform::roaming_data_folder();
  if (!roaming) return std::nullopt;
  return *roaming / kFolderName / name;
}

// The file's text without white space around it; none when it cannot be
// read or is not UTF-8.
std::optional<std::string> read_preference(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  auto bytes = read_file(*path);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  return std::string(trim_white_space(*bytes));
}

// Through a temporary name and a rename, so the agent mode reading the file
// meanwhile sees the old value or the new one, never a torn path.
void write_preference(const std::optional<std::filesystem::path>& path, std::string_view text) {
  if (!path) return;
  std::error_code ignored;
  std::filesystem::create_directories(path->parent_path(), ignored);
  auto name = path->filename().string();
  (void)replace_file(*path, path->parent_path() / unique_temp_name(name), text);
}

std::optional<double> parse_width(std::string_view text) {
  // from_chars refuses a leading "+", which a decimal number may carry.
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ec != std::errc() || stop != end) return std::nullopt;
  if (!std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::filesystem::path> sidebar_width_path() { return preference_path(kSidebarWidthName); }
std::optional<std::filesystem::path> last_folder_path() { return preference_path(kLastFolderName); }

std::optional<double> read_sidebar_width() {
  auto text = read_preference(sidebar_width_path());
  if (!text) return std::nullopt;
  return parse_width(*text);
}

void save_sidebar_width(double width) {
  // nearbyint rounds in the current mode, which is to nearest, ties to even;
  // a whole number is written without a decimal point.
  write_preference(sidebar_width_path(), shortest_decimal(std::nearbyint(width)));
}

std::optional<std::filesystem::path> read_last_folder() {
  auto text = read_preference(last_folder_path());
  if (!text || text->empty()) return std::nullopt;
  std::filesystem::path folder(*text);
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

void save_last_folder(const std::filesystem::path& folder) {
  write_preference(last_folder_path(), path_utf8(folder));
}

}  // namespace sonivera
