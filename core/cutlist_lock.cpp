/*
 * Opens or creates the lock file and blocks in flock until the lock is granted, starting the wait
 * again when a signal interrupts it.
 */
#include "core/cutlist_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace sonivera {

Result<CutlistLock> lock_cutlist(const std::filesystem::path& folder) {
  const auto path = folder / kCutlistLockFileName;
  // flock needs no write access.
  int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Error::last_os().context("locking the cutlist in " + path_text(folder));
  // Owns the descriptor from here on, so the error return below closes it.
  CutlistLock lock(fd);
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return Error::last_os().context("locking the cutlist in " + path_text(folder));
  }
  return lock;
}

}  // namespace sonivera
