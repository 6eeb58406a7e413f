// The user's folders as the XDG base-directory rules give them, and the
// music folder as GLib reads it from the user-dirs file. No GTK, so the
// agent mode, the app state and the shared library can all use it.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// $XDG_CONFIG_HOME when absolute, else $HOME/.config when HOME is absolute,
// else none: settings that roam with the user.
std::optional<std::filesystem::path> roaming_data_folder();

// $XDG_DATA_HOME when absolute, else $HOME/.local/share, else none.
std::optional<std::filesystem::path> local_data_folder();

// $HOME when absolute, else none.
std::optional<std::filesystem::path> home_folder();

// The music folder of the user-dirs file (XDG_MUSIC_DIR in
// user-dirs.dirs of the config folder), else none. GLib reads the file and
// the variables it depends on once per process.
std::optional<std::filesystem::path> music_folder();

// The web view's data and cache: Verbolan in the local data folder, else
// Verbolan in the current folder.
std::filesystem::path web_data_folder();

}  // namespace platform
