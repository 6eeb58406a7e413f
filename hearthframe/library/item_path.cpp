/*
 * Splits path texts into parent, file name, stem and extension by walking their components,
 * without asking the file system. Extension and stem both start from path_file_name, so a path
 * ending in ".." has neither.
 */
#include "hearthframe/library/item_path.h"

#include <string>

namespace hearthframe::library {

using sonivera::for_each_path_component;

std::optional<std::string_view> path_file_name(const std::filesystem::path& path) {
  std::optional<std::string_view> last;
  for_each_path_component(path.native(), [&](std::string_view part) {
    last = part;
    return true;
  });
  if (!last || *last == "." || *last == "..") return std::nullopt;
  return last;
}

std::optional<std::string_view> path_parent(const std::filesystem::path& path) {
  const std::string_view text = path.native();
  std::optional<size_t> last_start;
  for_each_path_component(text, [&](std::string_view part) {
    // The offset works because each part points into `text`: in "/music/a.wav/" the last part
    // starts at 7, which leaves "/music/".
    last_start = static_cast<size_t>(part.data() - text.data());
    return true;
  });
  if (!last_start || *last_start == 0) return std::nullopt;
  return text.substr(0, *last_start);
}

std::optional<std::string_view> path_extension(const std::filesystem::path& path) {
  const auto name = path_file_name(path);
  if (!name) return std::nullopt;
  const size_t dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // "a.tar.gz" gives "gz"; "a." gives an empty extension, which is not the same as none.
  return name->substr(dot + 1);
}

std::optional<std::string_view> path_stem(const std::filesystem::path& path) {
  const auto name = path_file_name(path);
  if (!name) return std::nullopt;
  const size_t dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name->substr(0, dot);
}

bool holds_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

}  // namespace hearthframe::library
