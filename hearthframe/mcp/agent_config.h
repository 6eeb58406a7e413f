// The desktop agent's configuration file, where the user registers an
// application as an MCP server by hand: finding it, and opening it with the
// system's editor for that file, created with an empty server list first
// when it does not exist yet. The connect window's "Open config file" uses it.
#pragma once

#include <filesystem>
#include <optional>

#include "core/error.h"

namespace hearthframe::mcp {

// claude_desktop_config.json in the folder "Claude" of the user's roaming
// data folder; none when the system names no such folder.
std::optional<std::filesystem::path> agent_config_path();

// Creates the file when it is missing (an existing one is never read or
// changed) and starts `gio open` on it without waiting. The error's text is
// the message for the user.
sonivera::Status open_agent_config();

}  // namespace hearthframe::mcp
