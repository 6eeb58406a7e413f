// Finding windows on the test's X display by name, with xdotool.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/command.h"
#include "support/eventually.h"

namespace sonivera::testing {

// The ids of the windows whose name matches `pattern` (a regular
// expression), only mapped ones when `visible`. xdotool's search dies of an
// X error when a window it looks at goes meanwhile (GTK and the web view
// make and drop windows as they start and stop); such a search is run
// again, so that an empty answer means no such window.
inline std::vector<std::string> windows_named(const std::string& pattern, bool visible = true) {
  const std::string line =
      std::string("xdotool search") + (visible ? " --onlyvisible" : "") + " --name " + shell_quote(pattern) + " 2>&1";
  for (int attempt = 0; attempt < 100; ++attempt) {
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe) break;
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = ::pclose(pipe);
    if (out.find("X Error") != std::string::npos) continue;
    std::vector<std::string> ids;
    if (status != 0) return ids;  // none found
    for (size_t at = 0, end; at < out.size(); at = end + 1) {
      end = out.find('\n', at);
      if (end == std::string::npos) end = out.size();
      if (end > at) ids.push_back(out.substr(at, end - at));
    }
    return ids;
  }
  return {};
}

// The first mapped window whose name matches, once there is one; `between`
// runs between two looks (a short sleep, or a turn of the loop that is to
// map it). Nothing after a minute.
template <class Between>
std::optional<std::string> wait_for_window(const std::string& pattern, Between between) {
  std::vector<std::string> ids;
  if (!eventually([&] { return !(ids = windows_named(pattern)).empty(); }, between, std::chrono::seconds(60)))
    return std::nullopt;
  return ids.front();
}

inline std::optional<std::string> wait_for_window(const std::string& pattern) {
  return wait_for_window(pattern, [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
}

}  // namespace sonivera::testing
