// The names of this process's threads, as the system shows them in
// /proc/self/task/*/comm, for tests of the worker threads' names.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace sonivera::testing {

// Thread id → name.
inline std::map<std::string, std::string> thread_names() {
  std::map<std::string, std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names[task.path().filename().string()] = name;
  }
  return names;
}

}  // namespace sonivera::testing
