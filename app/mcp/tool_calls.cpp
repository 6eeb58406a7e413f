#include "app/mcp/tool_calls.h"

#include <string>

namespace sonivera {

hearthframe::mcp::ToolResult handle_tool_call(std::string_view name, const json::Value&) {
  return hearthframe::mcp::ToolErr{"no tool " + std::string(name)};
}

}  // namespace sonivera
