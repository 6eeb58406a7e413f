// What an agent tool answers, and the handler of a server's own tools. The
// protocol server, the media library's tools and each application's tools
// all speak in these.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json_value.h"

namespace hearthframe::mcp {

// The tool's answer, sent to the agent as compact JSON text.
struct ToolOk {
  sonivera::json::Value value;
  bool operator==(const ToolOk&) const = default;
};

// The tool failed; the message is what the agent reads.
struct ToolErr {
  std::string message;
  bool operator==(const ToolErr&) const = default;
};

using ToolResult = std::variant<ToolOk, ToolErr>;

// Runs the tool of that name with the call's arguments (any JSON value).
using ToolHandler = std::function<ToolResult(std::string_view name, const sonivera::json::Value& arguments)>;

}  // namespace hearthframe::mcp
