#include "app/tools/tool_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace sonivera {
namespace {

// flock cannot wait with a time limit; polling keeps the cancel test alive.
constexpr auto kPoll = std::chrono::milliseconds(20);

}  // namespace

Result<ToolLock> lock_tool(const std::filesystem::path& tools, std::string_view tool, const CancelCheck& cancelled) {
  // The file stays: removing it while another waiter has it open would let
  // a third lock a new file of the same name.
  const auto path = tools / (std::string(tool) + ".lock");
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Error::last_os().context("Could not create " + path_text(path));
  ToolLock lock(fd);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return Error::last_os().context("Could not lock " + path_text(path));
    if (cancelled && cancelled()) return Error("cancelled");
    std::this_thread::sleep_for(kPoll);
  }
}

}  // namespace sonivera
