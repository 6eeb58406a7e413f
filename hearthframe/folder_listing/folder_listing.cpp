/*
 * Reads a folder in one pass and then sorts, because directory iteration has no specified order
 * and two listings of the same entries must compare equal.
 */
#include "hearthframe/folder_listing/folder_listing.h"

#include <algorithm>
#include <system_error>
#include <tuple>

namespace hearthframe {

std::vector<FolderEntry> list_folder(const std::filesystem::path& folder) {
  std::vector<FolderEntry> entries;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // Kept apart from ec, so an entry whose time cannot be read is still listed and does not end
    // the loop.
    std::error_code time_ec;
    const auto modified = it->last_write_time(time_ec);
    entries.push_back({it->path(), time_ec ? std::nullopt : std::optional(modified)});
  }
  // path's order compares component by component, each by its bytes.
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
    return std::tie(a.path, a.modified) < std::tie(b.path, b.modified);
  });
  return entries;
}

}  // namespace hearthframe
