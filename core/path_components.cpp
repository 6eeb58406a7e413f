/*
 * Compares two paths by collecting the components of one and checking those of the other against
 * them in order.
 */
#include "core/path_components.h"

#include <string>
#include <vector>

namespace sonivera {

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::string& x = a.native();
  const std::string& y = b.native();
  const bool x_absolute = !x.empty() && x.front() == '/';
  const bool y_absolute = !y.empty() && y.front() == '/';
  // The component walk skips leading slashes, so "/a" and "a" would otherwise match.
  if (x_absolute != y_absolute) return false;
  // Walk both component lists in step.
  std::vector<std::string_view> left;
  for_each_path_component(x, [&](std::string_view part) {
    left.push_back(part);
    return true;
  });
  size_t index = 0;
  bool equal = true;
  for_each_path_component(y, [&](std::string_view part) {
    equal = index < left.size() && left[index] == part;
    ++index;
    return equal;
  });
  // Catches a shorter `b`: "/a/b" against "/a" ends with index 1 of 2.
  return equal && index == left.size();
}

}  // namespace sonivera
