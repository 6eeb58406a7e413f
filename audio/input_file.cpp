#include "audio/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace sonivera {

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Result<size_t> File::read(std::span<uint8_t> out) {
  while (true) {
    ssize_t n = ::read(fd_, out.data(), out.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Error::last_os();
  }
}

Status File::read_exact(std::span<uint8_t> out) {
  while (!out.empty()) {
    auto n = read(out);
    if (!n) return std::move(n).error();
    if (*n == 0) return Error("unexpected end of file");
    out = out.subspan(*n);
  }
  return {};
}

Status File::seek(uint64_t offset) {
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return Error::os(EINVAL);
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return Error::last_os();
  return {};
}

Result<uint64_t> File::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Error::last_os();
  return static_cast<uint64_t>(st.st_size);
}

Result<File> open_file(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Error::last_os().context("opening " + path_text(path));
  // A folder opens fine but cannot be read; say so here rather than at the
  // first read.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Error::os(EISDIR).context("opening " + path_text(path));
  }
  return File(fd);
}

}  // namespace sonivera
