#include "audio/input_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "core/atomic_file.h"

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
  auto opened = open_regular_file(path);
  if (!opened) {
    // A FIFO or device is named in the message itself.
    if (opened.error().os_code() == 0) return std::move(opened).error();
    return std::move(opened).error().context("opening " + path_text(path));
  }
  return File(opened->fd);
}

}  // namespace sonivera
