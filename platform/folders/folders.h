// The user's folders as the XDG base-directory rules give them. No GTK, so the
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

// The web view's data and cache: Verbolan in the local data folder, else
// Verbolan in the current folder.
std::filesystem::path web_data_folder();

}  // namespace platform
