#include "app/mcp/tool_catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/mcp/app_server.h"
#include "hearthframe/library/mcp/library_tools.h"
#include "hearthframe/mcp/mcp_server.h"
#include "support/temp_dir.h"

namespace sonivera {
namespace {

namespace mcp = hearthframe::mcp;

// Written by hand from the catalogue's tables, not by this code.
const std::filesystem::path kGolden = std::filesystem::path(SONIVERA_TEST_SOURCE_DIR) / "app/mcp/tools_list.json";

TEST(ToolCatalogue, IsByteForByteTheDocumentedListOnEveryCall) {
  const std::string golden = testing::read_text(kGolden);
  // Stops here if the document has no text, so a failure points at the golden file rather than at
  // the list.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(mcp::json_text(tools_list()), golden);
  // Asked a second time to show that building the list does not alter what the next call returns.
  EXPECT_EQ(mcp::json_text(tools_list()), golden);
}

// Numbered names make the order visible, so a shuffled or partly listed library fails the
// comparison.
json::Array nine_library_tools() {
  json::Array tools;
  for (int i = 1; i <= 9; ++i) tools.emplace_back(json::Object{{"name", "library_" + std::to_string(i)}});
  return tools;
}

// Expects a request that is answered: std::get throws if the outcome is not a Reply.
std::vector<std::string> listed_names(const mcp::McpServer& server) {
  auto handled = mcp::handle_message(server, R"({"id":1,"method":"tools/list"})");
  std::vector<std::string> names;
  for (const auto& tool : std::get<mcp::Reply>(handled).message.find("result")->find("tools")->as_array())
    names.push_back(tool.find("name")->as_string());
  return names;
}

TEST(ToolCatalogue, TheServerListsTheTenToolsAndThenTheLibrarys) {
  // Bound for this test's scope. The call handler returns no result, which is enough as the test
  // just lists tools.
  mcp::ScopedLibraryTools library({.list = nine_library_tools,
                                   .call = [](std::string_view, const json::Value&) { return std::optional<mcp::ToolResult>(); }});
  const std::vector<std::string> ten{"list_recordings", "get_recording", "detect", "edit_splits", "set_tracks",
                                     "paste_tracklist", "set_status", "export", "apply_cuts", "download"};
  std::vector<std::string> nineteen = ten;
  for (const auto& tool : nine_library_tools()) nineteen.push_back(tool.find("name")->as_string());

  mcp::McpServer server = app_mcp_server();
  EXPECT_EQ(listed_names(server), nineteen);
  // The flag is read when a request is handled, so switching it on an existing server takes effect
  // at the next listing.
  server.library_tools = false;
  EXPECT_EQ(listed_names(server), ten);
}

TEST(ToolCatalogue, TheApplicationsRecordIntroducesItself) {
  const mcp::McpServer server = app_mcp_server();
  auto handled = mcp::handle_message(server, R"({"id":1,"method":"initialize"})");
  const json::Value& result = *std::get<mcp::Reply>(handled).message.find("result");
  // Compared as exact text, so a new version number has to be entered here as well.
  EXPECT_EQ(mcp::json_text(*result.find("serverInfo")), R"({"name":"sonivera","version":"0.1.67"})");
  EXPECT_EQ(result.find("instructions")->as_string(),
            std::string(kMcpInstructions) + " " + std::string(hearthframe::library::library_instructions));
}

}  // namespace
}  // namespace sonivera
