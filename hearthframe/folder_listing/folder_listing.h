// Every entry of one folder with its modification time, for noticing that
// anything in it changed: the window's folder watch compares two listings.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace hearthframe {

struct FolderEntry {
  std::filesystem::path path;  // the folder joined with the entry's name
  std::optional<std::filesystem::file_time_type> modified;  // none when it cannot be read

  bool operator==(const FolderEntry&) const = default;
};

// Files and sub-folders alike, whatever their names, sorted by path (within
// the folder: by the bytes of the names), equal paths by time, none first.
// A folder that cannot be listed lists as empty; never fails.
std::vector<FolderEntry> list_folder(const std::filesystem::path& folder);

}  // namespace hearthframe
