// A failing disk for tests, preloaded into a child process: read() of the
// file named by SONIVERA_FAIL_READ_PATH fails with EIO once the file's
// offset reaches SONIVERA_FAIL_READ_AFTER bytes, as a flaky USB or network
// disk does. Every other read passes through.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

using ReadFn = ssize_t (*)(int, void*, size_t);

struct Target {
  bool set = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t after = 0;
};

const Target& target() {
  static const Target t = [] {
    Target t;
    const char* path = std::getenv("SONIVERA_FAIL_READ_PATH");
    const char* after = std::getenv("SONIVERA_FAIL_READ_AFTER");
    struct stat st {};
    if (!path || !after || ::stat(path, &st) != 0) return t;
    t.set = true;
    t.dev = st.st_dev;
    t.ino = st.st_ino;
    t.after = static_cast<off_t>(std::strtoll(after, nullptr, 10));
    return t;
  }();
  return t;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t count) {
  static const auto real = reinterpret_cast<ReadFn>(::dlsym(RTLD_NEXT, "read"));
  const Target& t = target();
  struct stat st {};
  if (t.set && ::fstat(fd, &st) == 0 && st.st_dev == t.dev && st.st_ino == t.ino &&
      ::lseek(fd, 0, SEEK_CUR) >= t.after) {
    errno = EIO;
    return -1;
  }
  return real(fd, buf, count);
}
