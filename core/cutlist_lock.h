// The lock every read-modify-write of a folder's cut list holds, so that two
// writers (the window, the agent, a cleaned copy entered into another
// folder) never save over an edit made between one's load and its save. It
// is an advisory lock on a file of its own beside the cut list, which is
// replaced by renames and so cannot carry the lock itself. A reader alone
// needs no lock: it sees the old file or the new one, never a mix.
//
//   auto lock = lock_cutlist(folder);     // waits for another holder
//   if (!lock) return lock.error();
//   auto cutlist = Cutlist::load(folder);
//   ...                                   // change and save it
//                                         // released when `lock` goes
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.h"
#include "core/file_descriptor.h"

namespace sonivera {

// Created when missing and never deleted: deleting it would let a later
// writer lock a new file while an earlier one still holds the old.
inline constexpr std::string_view kCutlistLockFileName = ".sonivera.cutlist.lock";

// Holds the lock until it is destroyed.
class CutlistLock {
 private:
  friend Result<CutlistLock> lock_cutlist(const std::filesystem::path& folder);
  explicit CutlistLock(int fd) : fd_(fd) {}
  // Closing the descriptor releases the lock.
  UniqueFd fd_;
};

// Takes the lock of the folder's cut list, waiting while another process
// (or another lock in this one) holds it. The descriptor is closed on exec,
// so a program started meanwhile cannot keep the lock alive.
Result<CutlistLock> lock_cutlist(const std::filesystem::path& folder);

}  // namespace sonivera
