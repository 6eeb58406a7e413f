/*
 * Takes a file's identity, size and times from one stat call, so the fields belong together; any
 * failure gives no stamp.
 */
#include "core/file_stamp.h"

#include <sys/stat.h>

namespace sonivera {
namespace {

// Widened before multiplying: 2 s and 5 ns give 2000000005.
int64_t nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

}  // namespace

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{
      .device = static_cast<uint64_t>(st.st_dev),
      .inode = static_cast<uint64_t>(st.st_ino),
      .size = static_cast<uint64_t>(st.st_size),
      .mtime_ns = nanoseconds(st.st_mtim),
      .ctime_ns = nanoseconds(st.st_ctim),
  };
}

}  // namespace sonivera
