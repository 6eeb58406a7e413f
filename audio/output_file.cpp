#include "audio/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace sonivera {

Result<OutputFile> OutputFile::create(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Error::last_os();
  return OutputFile(fd);
}

OutputFile::OutputFile(int fd) : fd_(fd) { buffer_.reserve(kBufferBytes); }

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status OutputFile::flush() {
  std::span<const uint8_t> rest(buffer_);
  while (!rest.empty()) {
    ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::last_os();
    }
    rest = rest.subspan(static_cast<size_t>(n));
  }
  buffer_.clear();
  return {};
}

Status OutputFile::write_all(std::span<const uint8_t> bytes) {
  if (fd_ < 0) return Error::os(EBADF);
  while (!bytes.empty()) {
    size_t take = std::min(bytes.size(), kBufferBytes - buffer_.size());
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    if (buffer_.size() == kBufferBytes) {
      if (auto st = flush(); !st) return st;
    }
  }
  return {};
}

Status OutputFile::rewind() {
  if (fd_ < 0) return Error::os(EBADF);
  if (auto st = flush(); !st) return st;
  if (::lseek(fd_, 0, SEEK_SET) < 0) return Error::last_os();
  return {};
}

Status OutputFile::finish() {
  if (fd_ < 0) return Error::os(EBADF);
  if (auto st = flush(); !st) return st;
  if (::fsync(fd_) != 0) return Error::last_os();
  // A failed close can report a lost write; the descriptor is gone either way.
  if (::close(std::exchange(fd_, -1)) != 0) return Error::last_os();
  return {};
}

TempFileGuard::~TempFileGuard() {
  if (!kept_) ::unlink(path_.c_str());  // a failure to delete is ignored
}

Status rename_into_place(const std::filesystem::path& temp, const std::filesystem::path& target) {
  if (::rename(temp.c_str(), target.c_str()) != 0) return Error::last_os();
  return {};
}

}  // namespace sonivera
