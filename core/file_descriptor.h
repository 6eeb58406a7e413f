// An owned file descriptor and the write loop every writer of one needs.
// For the files, folders and sockets a function opens and must close on
// every path out of it.
//
//   UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
//   if (!fd) return Error::last_os();
//   if (auto written = write_all(fd.get(), bytes); !written) return written;
//   // closed when `fd` goes; release() hands it on unclosed
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "core/error.h"

namespace sonivera {

// Closes its descriptor when destroyed or given another; -1 owns nothing.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // The descriptor, no longer owned: the caller closes it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// One read call, again after a signal: up to `out.size()` bytes, 0 at the
// end.
Result<size_t> read_some(int fd, std::span<std::byte> out);
// Writes all of `bytes`, carrying on after a short write or a signal, or
// fails with the system's error.
Status write_all(int fd, std::string_view bytes);

}  // namespace sonivera
