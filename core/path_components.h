// Path texts taken apart and compared component by component, "/" the only
// separator ("\" is a file-name character here): doubled separators, a
// trailing "/" and "." components after the first make no difference. The
// analysis caches and the library compare and hash paths this way.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace sonivera {

// Visits the components of a path text in order; stops when `visit` returns
// false. A "." is a component only at the start, as in "./a".
template <class Visit>
void for_each_path_component(std::string_view text, Visit&& visit) {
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

// Whether both paths have the same components: "/a//b/" equals "/a/b" and
// "/a/./b", never "a/b" (one is absolute) or "/a/B".
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace sonivera
