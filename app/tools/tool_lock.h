// One installation of a tool at a time. The export worker, Apply cuts, a
// download and the other mode's process may need the same tool at once, and
// their installations would share the ".part" and ".unzipped" names, so a
// mix of two downloads could be installed and run. Each installer holds an
// flock on "{tool}.lock" in the tools folder: each holder opens the file
// afresh, so threads of one process exclude each other as processes do, and
// the system drops the lock of a process that dies.
//
//   auto lock = lock_tool(tools, "ffmpeg", cancelled);  // waits
//   if (!lock) return std::move(lock).error();          // "cancelled", or the lock file failed
//   ... look for the program again: the last holder may have installed it ...
#pragma once

#include <filesystem>
#include <string_view>

#include "audio/audio_source.h"
#include "core/error.h"
#include "core/file_descriptor.h"

namespace sonivera {

// Holds a tool's lock until dropped.
class ToolLock {
 private:
  friend Result<ToolLock> lock_tool(const std::filesystem::path&, std::string_view, const CancelCheck&);
  explicit ToolLock(int fd) : fd_(fd) {}
  // Closing the last descriptor of the open file releases the lock.
  UniqueFd fd_;
};

// Waits for the lock of `tool` in the existing folder `tools`, asking the
// cancel test (if any) while it waits. Errors: "cancelled", "Could not
// create {lock file}: …", "Could not lock {lock file}: …".
Result<ToolLock> lock_tool(const std::filesystem::path& tools, std::string_view tool, const CancelCheck& cancelled);

}  // namespace sonivera
