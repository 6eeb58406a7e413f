// Whole-file replacement: write to a temporary file in the target's folder,
// flush it to disk, rename it over the target. Readers see the old file or
// the new one, never a partial one. Used for the cut list, the analysis
// caches and library items.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace sonivera {

// A temporary name for `base` (a file name) unique to this process and call,
// so that two writers of the same target never share one.
std::string unique_temp_name(std::string_view base);

// Writes `bytes` to `temp` (created or emptied), syncs it and renames it to
// `target`. On failure the temporary file is removed and the target is
// untouched. Errors are the system's ("... (os error N)").
Status replace_file(const std::filesystem::path& target, const std::filesystem::path& temp, std::string_view bytes);

// Reads a whole file. A missing file is an error like any other; callers that
// treat it specially look at os_code() == ENOENT.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace sonivera
