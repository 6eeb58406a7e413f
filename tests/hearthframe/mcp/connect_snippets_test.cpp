/*
 * Compares the generated configuration JSON and the two command lines with exact expected text,
 * first for fixed paths and then for the path of the running test program.
 */
#include "hearthframe/mcp/connect_snippets.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace hearthframe::mcp {
namespace {

TEST(ConnectSnippets, StartTheExecutableWithMcpUnderTheServersName) {
  // The space in the path shows the quoting: without the double quotes a shell would split it into
  // two arguments.
  const ConnectSnippets s = connect_snippets("sonivera", "/opt/My Apps/sonivera");
  EXPECT_EQ(s.exe, "/opt/My Apps/sonivera");
  EXPECT_EQ(s.json,
            "{\n"
            "  \"mcpServers\": {\n"
            "    \"sonivera\": {\n"
            "      \"args\": [\n"
            "        \"mcp\"\n"
            "      ],\n"
            "      \"command\": \"/opt/My Apps/sonivera\"\n"
            "    }\n"
            "  }\n"
            "}");
  EXPECT_EQ(s.claude, "claude mcp add sonivera --scope user -- \"/opt/My Apps/sonivera\" mcp");
  EXPECT_EQ(s.codex, "codex mcp add sonivera -- \"/opt/My Apps/sonivera\" mcp");
  EXPECT_EQ(s.config_path, "~/.config/Claude/claude_desktop_config.json");
}

TEST(ConnectSnippets, TheConfigurationEntryEscapesThePathAsJson) {
  // The path holds one quote and one backslash. JSON needs a backslash before each, so both appear
  // escaped in the entry.
  const ConnectSnippets s = connect_snippets("brightrove", "/opt/a\"b\\c");
  EXPECT_NE(s.json.find("    \"brightrove\": {\n"), std::string::npos);
  EXPECT_NE(s.json.find("\"command\": \"/opt/a\\\"b\\\\c\"\n"), std::string::npos) << s.json;
}

TEST(ConnectSnippets, NameTheRunningExecutable) {
  // Linux keeps this link pointing at the running program's file.
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(snippets_for_current_exe("sonivera"), connect_snippets("sonivera", exe));
}

}  // namespace
}  // namespace hearthframe::mcp
