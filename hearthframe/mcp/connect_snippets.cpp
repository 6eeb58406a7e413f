/*
 * Builds the texts a user copies to register an application as an MCP server, all from one name
 * and one executable path.
 */
#include "hearthframe/mcp/connect_snippets.h"

#include <filesystem>
#include <system_error>

#include "core/json_value.h"
#include "core/json_writer.h"
#include "core/text.h"

namespace hearthframe::mcp {

using sonivera::json::Array;
using sonivera::json::Object;
using sonivera::json::Value;

ConnectSnippets connect_snippets(std::string_view name, std::string_view exe) {
  // For name "x" the entry is mcpServers, then "x", holding args ["mcp"] and the command. Building
  // it as a value leaves the escaping to the JSON writer.
  const Value entry = Object{{"mcpServers", Object{{std::string(name), Object{{"args", Array{"mcp"}}, {"command", exe}}}}}};
  const std::string name_text(name), exe_text(exe);
  return ConnectSnippets{
      .exe = exe_text,
      .json = sonivera::json::write(entry, sonivera::json::Style::Pretty, sonivera::json::KeyOrder::ByKey),
      .claude = "claude mcp add " + name_text + " --scope user -- \"" + exe_text + "\" mcp",
      .codex = "codex mcp add " + name_text + " -- \"" + exe_text + "\" mcp",
      .config_path = "~/.config/Claude/claude_desktop_config.json",
  };
}

ConnectSnippets snippets_for_current_exe(std::string_view name) {
  std::error_code error;
  // On Linux this link points to the running program's own binary, however it was started. If it
  // can't be read, the bare name serves as the command.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || exe.empty()) return connect_snippets(name, name);
  return connect_snippets(name, sonivera::utf8_lossy(exe.native()));
}

}  // namespace hearthframe::mcp
