// The agent mode's loop: JSON-RPC messages one per line on standard input,
// replies one per line on standard output, until the input ends. Single
// threaded: each line is handled to the end (a tool may run for minutes)
// and answered before the next is read.
//
// Standard output carries the protocol and nothing else: in agent mode every
// log goes to standard error, and no child process inherits standard output.
#pragma once

#include "core/json_value.h"
#include "hearthframe/mcp/mcp_server.h"
#include "hearthframe/mcp/tool_result.h"

namespace hearthframe::mcp {

// Serves standard input and output until the input ends, cannot be read or
// holds a line that is not UTF-8. Ignores SIGPIPE for the process, so a
// client that stopped reading never kills the server.
void serve_stdio(const McpServer& server, const ToolHandler& handler);

// The same loop on any pair of descriptors (a test's pipes).
void serve_descriptors(int input, int output, const McpServer& server, const ToolHandler& handler);

// Writes the message as one line to standard output with a single write
// (continued on a short one). A failed write is ignored: the server goes on.
void write_message(const sonivera::json::Value& message);

}  // namespace hearthframe::mcp
