/*
 * Finds an agent tool by name in a fixed table, runs it, and publishes the recording's folder
 * after certain successful calls. handle_tool_call joins the two: call_tool gives the result,
 * folder_to_publish decides from the name, arguments and result, and the current publisher gets
 * the folder. That publisher is one process-wide value, which ScopedFolderPublisher swaps for its
 * lifetime.
 */
#include "app/mcp/tool_calls.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <variant>

#include "app/hearth/library_sync.h"
#include "app/mcp/copy_and_download_tools.h"
#include "app/mcp/export_tool.h"
#include "app/mcp/folder_tools.h"
#include "app/mcp/review_tools.h"
#include "app/mcp/split_editing.h"

namespace sonivera {
namespace {

using hearthframe::mcp::ToolErr;
using hearthframe::mcp::ToolOk;
using hearthframe::mcp::ToolResult;

// A row of the dispatch table. The name has to equal the one tools_list announces, or the agent's
// call ends in "no tool".
struct Tool {
  std::string_view name;
  ToolResult (*run)(const json::Value& arguments);
};

// In the catalogue's order.
constexpr std::array<Tool, 10> kTools = {{
    {"list_recordings", list_recordings},
    {"get_recording", get_recording},
    {"detect", detect},
    {"edit_splits", edit_splits},
    {"set_tracks", set_tracks},
    {"paste_tracklist", paste_tracklist},
    {"set_status", set_status},
    {"export", export_tracks},
    {"apply_cuts", apply_cuts},
    {"download", download_recording},
}};

// What the media library shows of a recording changes only with these.
constexpr std::array<std::string_view, 5> kPublishingTools = {"export", "apply_cuts", "set_tracks", "edit_splits",
                                                              "paste_tracklist"};

// Answers a reference to the one static value, so that ScopedFolderPublisher can replace it. It is
// set to the library sync on first use.
FolderPublisher& publisher() {
  static FolderPublisher current = [](const std::filesystem::path& folder) { sync_library_items(folder); };
  return current;
}

}  // namespace

ToolResult call_tool(std::string_view name, const json::Value& arguments) {
  for (const Tool& tool : kTools) {
    if (tool.name == name) return tool.run(arguments);
  }
  return ToolErr{"no tool " + std::string(name)};
}

std::optional<std::filesystem::path> folder_to_publish(std::string_view name, const json::Value& arguments,
                                                       const ToolResult& result) {
  if (!std::holds_alternative<ToolOk>(result)) return std::nullopt;
  if (std::find(kPublishingTools.begin(), kPublishingTools.end(), name) == kPublishingTools.end()) return std::nullopt;
  const json::Value* path = arguments.find("path");
  if (!path || !path->is_string()) return std::nullopt;
  const std::filesystem::path sent = path->as_string();
  // A bare name such as "set.wav" has no folder to publish; "/music/set.wav" gives "/music".
  if (!sent.has_parent_path()) return std::nullopt;
  return sent.parent_path();
}

ToolResult handle_tool_call(std::string_view name, const json::Value& arguments) {
  ToolResult result = call_tool(name, arguments);
  // Runs after the tool has finished, and before the agent gets its answer. The result is returned
  // unchanged.
  if (auto folder = folder_to_publish(name, arguments, result)) publisher()(*folder);
  return result;
}

// Keeps the publisher that was in place, so scopes can nest. They must end in reverse order, or an
// older publisher is put back too early.
ScopedFolderPublisher::ScopedFolderPublisher(FolderPublisher publisher_in)
    : previous_(std::exchange(publisher(), std::move(publisher_in))) {}

ScopedFolderPublisher::~ScopedFolderPublisher() { publisher() = std::move(previous_); }

}  // namespace sonivera
