#include "hearthframe/library/item_path.h"

#include <algorithm>
#include <string>
#include <vector>

namespace hearthframe::library {
namespace {

// Visits the components of a path text in order; stops when `visit` returns
// false. A "." is a component only at the start, as in "./a".
template <class Visit>
void for_each_component(std::string_view text, Visit&& visit) {
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '/') {
      ++i;
      continue;
    }
    const size_t end = std::min(text.find('/', i), text.size());
    const std::string_view part = text.substr(i, end - i);
    if ((part != "." || i == 0) && !visit(part)) return;
    i = end;
  }
}

}  // namespace

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::string& x = a.native();
  const std::string& y = b.native();
  const bool x_absolute = !x.empty() && x.front() == '/';
  const bool y_absolute = !y.empty() && y.front() == '/';
  if (x_absolute != y_absolute) return false;
  // Walk both component lists in step.
  std::vector<std::string_view> left;
  for_each_component(x, [&](std::string_view part) {
    left.push_back(part);
    return true;
  });
  size_t index = 0;
  bool equal = true;
  for_each_component(y, [&](std::string_view part) {
    equal = index < left.size() && left[index] == part;
    ++index;
    return equal;
  });
  return equal && index == left.size();
}

std::optional<std::string_view> path_file_name(const std::filesystem::path& path) {
  std::optional<std::string_view> last;
  for_each_component(path.native(), [&](std::string_view part) {
    last = part;
    return true;
  });
  if (!last || *last == "." || *last == "..") return std::nullopt;
  return last;
}

std::optional<std::string_view> path_parent(const std::filesystem::path& path) {
  const std::string_view text = path.native();
  std::optional<size_t> last_start;
  for_each_component(text, [&](std::string_view part) {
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
