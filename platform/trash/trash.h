// The desktop's recycle bin: the freedesktop Trash, through GIO, which puts
// a file into the Trash of the user's data folder when it lies on the same
// file system, else into the Trash at the top of its own mount. Used when
// the window deletes a recording.
#pragma once

#include <filesystem>

#include "core/error.h"

namespace platform {

// Moves the file (or folder) into the Trash with its .trashinfo. Fails with
// GIO's message when there is no usable Trash; the file then stays where it
// is, never deleted in its stead.
sonivera::Status move_to_trash(const std::filesystem::path& path);

}  // namespace platform
