/*
 * Builds the server description from constants; the instructions' length is checked while
 * compiling, so changing it means changing the number here.
 */
#include "app/mcp/app_server.h"

#include "app/mcp/tool_catalogue.h"

namespace sonivera {

static_assert(kMcpInstructions.size() == 668);

hearthframe::mcp::McpServer app_mcp_server() {
  return hearthframe::mcp::McpServer{
      .name = "sonivera",
      .version = "0.1.67",
      .instructions = std::string(kMcpInstructions),
      .tools_list = tools_list,
      .library_tools = true,
  };
}

}  // namespace sonivera
