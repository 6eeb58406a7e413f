// Runs the application's agent tools by name for the protocol server; the
// media library's tools never reach it. After a tool that changed what the
// media library shows of a recording (its tracks, its exports, a cleaned
// copy), the recording's folder is published to the library.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/json_value.h"
#include "hearthframe/mcp/tool_result.h"

namespace sonivera {

// The application's tool handler: call_tool, then the publishing of
// folder_to_publish, whose outcome the agent is never told.
hearthframe::mcp::ToolResult handle_tool_call(std::string_view name, const json::Value& arguments);

// Runs the tool of exactly that name; any other name, letter case and
// blanks included, answers "no tool {name}".
hearthframe::mcp::ToolResult call_tool(std::string_view name, const json::Value& arguments);

// The folder to publish after a call: the parent of "path" as sent (not
// trimmed), after a successful export, apply_cuts, set_tracks, edit_splits
// or paste_tracklist; none after anything else or a failure.
std::optional<std::filesystem::path> folder_to_publish(std::string_view name, const json::Value& arguments,
                                                       const hearthframe::mcp::ToolResult& result);

// How handle_tool_call publishes a folder: sync_library_items, unless a
// test puts its own in place for a scope.
using FolderPublisher = std::function<void(const std::filesystem::path& folder)>;

class ScopedFolderPublisher {
 public:
  explicit ScopedFolderPublisher(FolderPublisher publisher);
  ~ScopedFolderPublisher();
  ScopedFolderPublisher(const ScopedFolderPublisher&) = delete;
  ScopedFolderPublisher& operator=(const ScopedFolderPublisher&) = delete;

 private:
  FolderPublisher previous_;
};

}  // namespace sonivera
