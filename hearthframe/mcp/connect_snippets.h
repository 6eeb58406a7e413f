// What a user needs to register an application as the MCP server of an
// outside agent: the desktop agent's configuration entry and the command
// lines of two command-line agents, all starting the executable with "mcp".
// The connect window shows them with copy buttons.
#pragma once

#include <string>
#include <string_view>

namespace hearthframe::mcp {

struct ConnectSnippets {
  // The executable's path as the snippets use it.
  std::string exe;
  // {"mcpServers": {name: {"args": ["mcp"], "command": exe}}}, two spaces per
  // level, members in byte order, no line end after the last brace.
  std::string json;
  // claude mcp add {name} --scope user -- "{exe}" mcp
  std::string claude;
  // codex mcp add {name} -- "{exe}" mcp
  std::string codex;
  // Where the desktop agent keeps its configuration, as shown to the user.
  std::string config_path;
  bool operator==(const ConnectSnippets&) const = default;
};

// Pure: reads nothing of the system.
ConnectSnippets connect_snippets(std::string_view name, std::string_view exe);

// The snippets for the running executable (its path as UTF-8, invalid bytes
// replaced), or for the bare name when the system cannot tell the path.
ConnectSnippets snippets_for_current_exe(std::string_view name);

}  // namespace hearthframe::mcp
