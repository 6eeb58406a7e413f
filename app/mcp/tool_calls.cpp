#include "app/mcp/tool_calls.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <variant>

#include "app/hearth/library_sync.h"
#include "app/mcp/folder_tools.h"

namespace sonivera {
namespace {

using hearthframe::mcp::ToolErr;
using hearthframe::mcp::ToolOk;
using hearthframe::mcp::ToolResult;

struct Tool {
  std::string_view name;
  ToolResult (*run)(const json::Value& arguments);
};

// The tools built so far; the catalogue's other names answer as unknown.
constexpr std::array<Tool, 3> kTools = {{
    {"list_recordings", list_recordings},
    {"get_recording", get_recording},
    {"detect", detect},
}};

// What the media library shows of a recording changes only with these.
constexpr std::array<std::string_view, 5> kPublishingTools = {"export", "apply_cuts", "set_tracks", "edit_splits",
                                                              "paste_tracklist"};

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
  if (!sent.has_parent_path()) return std::nullopt;
  return sent.parent_path();
}

ToolResult handle_tool_call(std::string_view name, const json::Value& arguments) {
  ToolResult result = call_tool(name, arguments);
  if (auto folder = folder_to_publish(name, arguments, result)) publisher()(*folder);
  return result;
}

ScopedFolderPublisher::ScopedFolderPublisher(FolderPublisher publisher_in)
    : previous_(std::exchange(publisher(), std::move(publisher_in))) {}

ScopedFolderPublisher::~ScopedFolderPublisher() { publisher() = std::move(previous_); }

}  // namespace sonivera
