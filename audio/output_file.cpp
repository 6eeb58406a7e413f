/*
 * Appends bytes to a file through a fixed buffer, overwrites earlier output in place, and does the
 * same over a vector in memory. File offsets below flushed_ are already with the system and those
 * from flushed_ on are in buffer_; write_all, flush and patch all rest on that split. finish comes
 * last, since it closes the descriptor.
 */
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

Status OutputFile::flush() {
  std::span<const uint8_t> rest(buffer_);
  while (!rest.empty()) {
    // write may take fewer bytes than asked, so the loop goes on with what is left.
    ssize_t n = ::write(fd_.get(), rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::last_os();
    }
    rest = rest.subspan(static_cast<size_t>(n));
    flushed_ += static_cast<uint64_t>(n);
  }
  buffer_.clear();
  return {};
}

Status OutputFile::write_all(std::span<const uint8_t> bytes) {
  if (!fd_) return Error::os(EBADF);
  while (!bytes.empty()) {
    // With 8000 bytes buffered and 500 coming in, 192 fill the buffer, it is flushed, and the
    // other 308 start the next one.
    size_t take = std::min(bytes.size(), kBufferBytes - buffer_.size());
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    if (buffer_.size() == kBufferBytes) {
      if (auto st = flush(); !st) return st;
    }
  }
  return {};
}

Status OutputFile::patch(uint64_t offset, std::span<const uint8_t> bytes) {
  if (!fd_) return Error::os(EBADF);
  // Compared by subtraction, because offset + size could overflow; the first test keeps position()
  // - offset from wrapping.
  if (offset > position() || bytes.size() > position() - offset) return Error::os(EINVAL);
  if (offset < flushed_) {
    // The range may begin in the file and end in the buffer. Flushing first puts all of it in the
    // file.
    if (auto st = flush(); !st) return st;
  } else {
    // Still in the buffer.
    std::copy(bytes.begin(), bytes.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset - flushed_));
    return {};
  }
  while (!bytes.empty()) {
    // pwrite leaves the descriptor's own offset alone, so later appends still go to the end.
    ssize_t n = ::pwrite(fd_.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::last_os();
    }
    bytes = bytes.subspan(static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  return {};
}

Status OutputFile::finish() {
  if (!fd_) return Error::os(EBADF);
  if (auto st = flush(); !st) return st;
  if (::fsync(fd_.get()) != 0) return Error::last_os();
  // A failed close can report a lost write; the descriptor is gone either way.
  if (::close(fd_.release()) != 0) return Error::last_os();
  return {};
}

Status VectorSink::write_all(std::span<const uint8_t> data) {
  bytes.insert(bytes.end(), data.begin(), data.end());
  return {};
}

Status VectorSink::patch(uint64_t offset, std::span<const uint8_t> data) {
  if (offset > bytes.size() || data.size() > bytes.size() - offset) return Error::os(EINVAL);
  std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  return {};
}

TempFileGuard::~TempFileGuard() {
  if (!kept_) ::unlink(path_.c_str());  // a failure to delete is ignored
}

Status rename_into_place(const std::filesystem::path& temp, const std::filesystem::path& target) {
  // rename replaces an existing target in one step but fails across file systems.
  if (::rename(temp.c_str(), target.c_str()) != 0) return Error::last_os();
  return {};
}

}  // namespace sonivera
