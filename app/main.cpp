// Entry point: exactly "mcp" as the first argument serves the agent
// protocol on standard input and output; anything else opens the window.
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/hearth/app_identity.h"
#include "app/mcp/app_server.h"
#include "app/mcp/tool_calls.h"
#include "app/root.h"
#include "app/window_setup.h"
#include "hearthframe/http/http.h"
#include "hearthframe/mcp/stdio_server.h"
#include "platform/web_window.h"

int main(int argc, char** argv) {
  // Before anything else, so the shared library knows the application in
  // either mode.
  hearthframe::set_app_identity(sonivera::sonivera_identity());
  // Byte for byte: "MCP" or " mcp" is a path for the window to open.
  if (argc > 1 && std::strcmp(argv[1], "mcp") == 0) {
    // No window, no App and no worker threads: the protocol owns standard output.
    hearthframe::mcp::serve_stdio(sonivera::app_mcp_server(), sonivera::handle_tool_call);
    return 0;
  }
  // The start-up opening reads the first argument again.
  sonivera::CommandLine command_line;
  if (argc > 1) command_line.arguments.assign(argv + 1, argv + argc);
  auto shown = platform::run_window(sonivera::window_config(),
                                    ui::component(sonivera::RootWithCommandLine, std::move(command_line)));
  if (!shown) {
    std::fprintf(stderr, "sonivera: %s\n", shown.error().text().c_str());
    return 1;
  }
  return 0;
}
