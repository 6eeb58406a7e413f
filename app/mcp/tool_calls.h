// Runs the application's agent tools by name for the protocol server; the
// media library's tools never reach it.
#pragma once

#include <string_view>

#include "core/json_value.h"
#include "hearthframe/mcp/tool_result.h"

namespace sonivera {

// For now every name answers "no tool {name}": the tools themselves are not
// built yet.
hearthframe::mcp::ToolResult handle_tool_call(std::string_view name, const json::Value& arguments);

}  // namespace sonivera
