/*
 * Closes owned descriptors and repeats reads and writes that a signal interrupted.
 */
#include "core/file_descriptor.h"

#include <unistd.h>

#include <cerrno>

namespace sonivera {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this test, moving an object onto itself would close the descriptor and keep its stale
  // number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

Result<size_t> read_some(int fd, std::span<std::byte> out) {
  for (;;) {
    const ssize_t n = ::read(fd, out.data(), out.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Error::last_os();
  }
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::last_os();
    }
    // A write may take only part: after 3 of 10 bytes the next round sends the other 7.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace sonivera
