// The desktop's file manager, asked over the session bus to show a file in
// its folder (the freedesktop FileManager1 interface), and the file URIs
// that it and xdg-open are given: a URI never reads as an option, whatever
// the file's name begins with. Used by the shared library's open module.
#pragma once

#include <filesystem>
#include <string>

#include "core/error.h"

namespace platform {

// "file://" and the absolute form of the path, escaped as URIs require. It
// fails only when the current folder cannot be read for a relative path.
// The path must hold no NUL.
sonivera::Result<std::string> file_uri(const std::filesystem::path& path);

// Asks the file manager that owns org.freedesktop.FileManager1 on the
// session bus to open the item's folder with the item selected. Fails with
// the bus's message when there is no session bus, no such file manager, or
// no answer within a few seconds.
sonivera::Status show_item_in_file_manager(const std::string& uri);

}  // namespace platform
