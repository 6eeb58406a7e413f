#include "core/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace sonivera {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { if (fd_ >= 0) ::close(fd_); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { int fd = fd_; fd_ = -1; return fd; }

 private:
  int fd_;
};

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::last_os();
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

std::string unique_temp_name(std::string_view base) {
  static std::atomic<unsigned> counter{0};
  return "." + std::string(base) + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
}

Status replace_file(const std::filesystem::path& target, const std::filesystem::path& temp, std::string_view bytes) {
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return Error::last_os();
  auto fail = [&](Error e) -> Status {
    if (fd.get() >= 0) ::close(fd.release());
    ::unlink(temp.c_str());
    return e;
  };
  if (auto st = write_all(fd.get(), bytes); !st) return fail(std::move(st).error());
  if (::fsync(fd.get()) != 0) return fail(Error::last_os());
  if (::close(fd.release()) != 0) return fail(Error::last_os());
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(Error::last_os());
  // Make the rename itself durable; a failure here loses nothing already written.
  auto folder = target.parent_path();
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Error::last_os();
  std::string out;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::last_os();
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace sonivera
