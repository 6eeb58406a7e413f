// What identifies one version of a file without reading it: the window
// compares the cut-list file's stamp with the one it last read or wrote to
// notice another writer. Every writer renames a new file into place, so a
// new version is a new inode even when two saves fall within one tick of
// the file system's clock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace sonivera {

struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t mtime_ns = 0;  // nanoseconds since the epoch
  // Also moved by the rename that put this inode in place; tells apart an
  // inode number reused within one tick of the modification time.
  int64_t ctime_ns = 0;

  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path` (links followed); none when it cannot be
// looked up, a missing file included.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

}  // namespace sonivera
