#include "hearthframe/library/mcp/library_tools.h"

namespace hearthframe::library {

static_assert(library_instructions.size() == 669);

// The store behind the tools is not built yet: no tool is offered, and every
// name goes on to the application.
sonivera::json::Array library_tool_list() { return {}; }

std::optional<mcp::ToolResult> library_tool_call(std::string_view, const sonivera::json::Value&) {
  return NotLibraryTool;
}

}  // namespace hearthframe::library
