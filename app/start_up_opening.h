// What the window opens when it starts: the folder or recording named on
// the command line, else the folder open last time, else nothing.
#pragma once

#include <string>
#include <vector>

namespace sonivera {

struct App;

// The program's arguments after its own path, as main received them. "mcp"
// never comes here: with it the program serves the agent instead.
struct CommandLine {
  std::vector<std::string> arguments;

  bool operator==(const CommandLine&) const = default;
};

// Opens the first argument (a recording opens with its folder; further
// arguments are ignored), else the "last-folder" while it names a folder.
// Run once by the root component's first render.
void open_initial_path(App app, const CommandLine& command_line);

}  // namespace sonivera
