/*
 * Finds the user's folders from environment variables, read anew on each call, with a fallback
 * under HOME for the config and data folders; the music folder comes from GLib instead. Nothing
 * here creates a folder or checks that it exists, so callers must be ready for a path that is not
 * there yet.
 */
#include "platform/folders/folders.h"

#include <glib.h>

#include <cstdlib>

namespace platform {
namespace {

// Relative values are ignored: the base-directory rules say so, and a
// relative folder would move with the current directory.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // The null test has to come first; an empty value then fails the slash test and counts as unset.
  if (value && *value == '/') return std::filesystem::path(value);
  return std::nullopt;
}

std::optional<std::filesystem::path> xdg_folder(const char* variable, const char* under_home) {
  if (auto folder = absolute_env(variable)) return folder;
  if (auto home = absolute_env("HOME")) return *home / under_home;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> roaming_data_folder() { return xdg_folder("XDG_CONFIG_HOME", ".config"); }

std::optional<std::filesystem::path> local_data_folder() { return xdg_folder("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> home_folder() { return absolute_env("HOME"); }

std::optional<std::filesystem::path> music_folder() {
  const char* music = g_get_user_special_dir(G_USER_DIRECTORY_MUSIC);
  if (music && *music) return std::filesystem::path(music);
  return std::nullopt;
}

std::filesystem::path web_data_folder() {
  if (auto local = local_data_folder()) return *local / "Verbolan";
  return "Verbolan";
}

}  // namespace platform
