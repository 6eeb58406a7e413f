/*
 * Turns read, lseek and fstat calls on one owned descriptor into results; reads and seeks share
 * its file position, so each read continues where the last call left off.
 */
#include "audio/input_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "core/atomic_file.h"

namespace sonivera {

Result<size_t> File::read(std::span<uint8_t> out) { return read_some(fd_.get(), std::as_writable_bytes(out)); }

Status File::read_exact(std::span<uint8_t> out) {
  // A read may return fewer bytes than asked, so the rest of the span is tried again; an empty
  // span succeeds without reading.
  while (!out.empty()) {
    auto n = read(out);
    if (!n) return std::move(n).error();
    if (*n == 0) return Error("unexpected end of file");
    out = out.subspan(*n);
  }
  return {};
}

Status File::seek(uint64_t offset) {
  // A larger offset would change its value in the cast to off_t.
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return Error::os(EINVAL);
  if (::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return Error::last_os();
  return {};
}

Result<uint64_t> File::size() const {
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) return Error::last_os();
  return static_cast<uint64_t>(st.st_size);
}

Result<File> open_file(const std::filesystem::path& path) {
  auto opened = open_regular_file(path);
  if (!opened) {
    // A FIFO or device is named in the message itself.
    if (opened.error().os_code() == 0) return std::move(opened).error();
    return std::move(opened).error().context("opening " + path_text(path));
  }
  return File(opened->fd);
}

}  // namespace sonivera
