// How the library takes apart and compares the path texts of item files:
// component by component, as core/path_components.h reads them. Used by the
// store, the publishing of recordings and the file picker.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/path_components.h"

namespace hearthframe::library {

// Whether both paths have the same components.
using sonivera::same_path;

// The views below point into the path's own text.

// The last component when it is a name (not "." or "..", not the root):
// "b" for "/a/b/", none for "/" or "a/..".
std::optional<std::string_view> path_file_name(const std::filesystem::path& path);

// Everything before the last component ("/music/" of "/music/a.wav/", "/" of
// "/a.wav"); none when there is no component before it ("a.wav", "/", "").
std::optional<std::string_view> path_parent(const std::filesystem::path& path);

// The text after the last dot of the file name; none when the name has no
// dot or its only dot is its first character (".json" has none).
std::optional<std::string_view> path_extension(const std::filesystem::path& path);

// The file name without its last extension ("CLIP" of "CLIP.MP4", ".bashrc"
// of ".bashrc"); none without a file name.
std::optional<std::string_view> path_stem(const std::filesystem::path& path);

// A path holding a NUL byte would be cut short where the system reads it, so
// another file would be checked or opened: such a path is never handed to
// the system and counts as not there.
bool holds_nul(const std::filesystem::path& path);

}  // namespace hearthframe::library
