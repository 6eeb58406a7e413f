#include "core/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <optional>
#include <system_error>

#include "core/file_descriptor.h"

namespace sonivera {
namespace {

constexpr std::string_view kTempSuffix = ".tmp";

// The writer's pid in a name unique_temp_name made for `base`, else none.
std::optional<pid_t> temp_owner(std::string_view name, std::string_view base) {
  if (name.size() < base.size() + 2 || name[0] != '.' || name.substr(1, base.size()) != base ||
      name[base.size() + 1] != '.' || !name.ends_with(kTempSuffix)) {
    return std::nullopt;
  }
  std::string_view rest = name.substr(base.size() + 2, name.size() - base.size() - 2 - kTempSuffix.size());
  const size_t dash = rest.find('-');
  if (dash == std::string_view::npos || dash + 1 == rest.size()) return std::nullopt;
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + dash, pid);
  if (ec != std::errc() || end != rest.data() + dash || pid <= 0) return std::nullopt;
  for (char c : rest.substr(dash + 1)) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return pid;
}

// A signal of 0 only asks whether the process exists; EPERM means it does
// (another user's).
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// Only tidying: any failure leaves the litter for the next save.
void remove_stale_temps(const std::filesystem::path& target) {
  const std::string base = target.filename().string();
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    auto pid = temp_owner(name, base);
    if (!pid || *pid == ::getpid() || process_exists(*pid)) continue;
    std::error_code ignored;
    std::filesystem::remove(it->path(), ignored);
  }
}

}  // namespace

std::string unique_temp_name(std::string_view base) {
  static std::atomic<unsigned> counter{0};
  return "." + std::string(base) + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
         std::string(kTempSuffix);
}

Status replace_file(const std::filesystem::path& target, const std::filesystem::path& temp, std::string_view bytes) {
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return Error::last_os();
  auto fail = [&](Error e) -> Status {
    if (fd.get() >= 0) ::close(fd.release());
    ::unlink(temp.c_str());
    return e;
  };
  // A cut list the user made private must not become readable by all.
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd.get(), old.st_mode & 07777) != 0)
    return fail(Error::last_os());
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
  remove_stale_temps(target);
  return {};
}

Result<OpenedFile> open_regular_file(const std::filesystem::path& path) {
  // O_NONBLOCK only matters to the open itself: reads of a regular file
  // ignore it.
  int raw;
  do {
    raw = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return Error::last_os();
  UniqueFd fd(raw);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Error::last_os();
  if (S_ISDIR(st.st_mode)) return Error::os(EISDIR);
  if (!S_ISREG(st.st_mode)) return Error(path_text(path) + " is not a regular file");
  return OpenedFile{fd.release(), static_cast<uint64_t>(st.st_size)};
}

Result<std::string> read_file(const std::filesystem::path& path) {
  auto opened = open_regular_file(path);
  if (!opened) return std::move(opened).error();
  UniqueFd fd(opened->fd);
  std::string out;
  out.resize(static_cast<size_t>(opened->size));
  size_t got = 0;
  // A file that grew since the open is read only up to the size found then.
  while (got < out.size()) {
    ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::last_os();
    }
    if (n == 0) break;  // it shrank
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return out;
}

}  // namespace sonivera
