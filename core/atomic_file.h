// Whole-file replacement: write to a temporary file in the target's folder,
// flush it to disk, rename it over the target. Readers see the old file or
// the new one, never a partial one. Used for the cut list, the analysis
// caches and library items.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace sonivera {

// A temporary name for `base` (a file name) unique to this process and call,
// so that two writers of the same target never share one:
// ".{base}.{pid}-{n}.tmp".
std::string unique_temp_name(std::string_view base);

// Writes `bytes` to `temp` (created or emptied), syncs it and renames it to
// `target`; the new file keeps the mode of the one it replaces. On failure
// the temporary file is removed and the target is untouched. After success,
// the temporaries of `target` that unique_temp_name made for processes that
// no longer exist (writers killed mid-save) are removed too. Errors are the
// system's ("... (os error N)").
Status replace_file(const std::filesystem::path& target, const std::filesystem::path& temp, std::string_view bytes);

// An open file for reading and the size it had when opened.
struct OpenedFile {
  int fd = -1;  // the caller's to close
  uint64_t size = 0;
};

// Opens a regular file for reading. The open never blocks (a FIFO without a
// writer would hang it for ever), and anything but a regular file is refused
// before a byte is read: a folder with the system's EISDIR, a FIFO, socket or
// device with "{path} is not a regular file".
Result<OpenedFile> open_regular_file(const std::filesystem::path& path);

// Reads a whole regular file, no more than the size it had when opened. A
// missing file is an error like any other; callers that treat it specially
// look at os_code() == ENOENT.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace sonivera
