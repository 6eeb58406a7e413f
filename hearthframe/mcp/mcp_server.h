// The agent protocol server's core: one JSON-RPC line in, at most one reply
// out. It knows nothing of what an application does; the application gives
// its description (`McpServer`) and its tool handler, and the media library's
// tools are offered beside them when the description says so.
//
//   HandledMessage m = handle_message(server, line);
//   if (auto* reply = std::get_if<Reply>(&m)) write_message(reply->message);
//   else if (auto* call = std::get_if<ToolCall>(&m))
//     write_message(tool_result(call->id, handler(call->name, call->arguments)));
//
// Every message is written compact with object members in byte order of
// their names (`json_text`).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json_value.h"
#include "hearthframe/mcp/tool_result.h"

namespace hearthframe::mcp {

// The newest protocol version this server speaks.
inline constexpr std::string_view PROTOCOL_VERSION = "2025-06-18";

// A server's fixed description, read-only for the whole run.
struct McpServer {
  std::string name;
  std::string version;
  std::string instructions;
  // The server's own tools, asked afresh for every "tools/list".
  std::function<sonivera::json::Value()> tools_list;
  // Whether the media library's tools are offered beside the server's own.
  bool library_tools = false;
};

// A "tools/call" that the application's handler must run.
struct ToolCall {
  std::string name;
  sonivera::json::Value id;
  sonivera::json::Value arguments;
  // "params"."_meta"."progressToken", or null; kept, never used.
  sonivera::json::Value progress_token;
  bool operator==(const ToolCall&) const = default;
};

// A complete JSON-RPC message to write.
struct Reply {
  sonivera::json::Value message;
  bool operator==(const Reply&) const = default;
};

// Nothing to write: an empty line, a notification, a batch, a bare scalar.
struct Silent {
  bool operator==(const Silent&) const = default;
};

using HandledMessage = std::variant<Reply, Silent, ToolCall>;

// Handles one line, without its line end.
HandledMessage handle_message(const McpServer& server, std::string_view line);

// {"id": id, "jsonrpc": "2.0", "result": result}
sonivera::json::Value success_reply(sonivera::json::Value id, sonivera::json::Value result);
// {"error": {"code": code, "message": message}, "id": id, "jsonrpc": "2.0"}
sonivera::json::Value error_reply(sonivera::json::Value id, int64_t code, std::string message);
// The reply to a tool call: its answer as text, or its message with
// "isError" true. A tool's failure is never a JSON-RPC error.
sonivera::json::Value tool_result(sonivera::json::Value id, const ToolResult& result);

// Compact JSON, members of every object in ascending byte order of their names.
std::string json_text(const sonivera::json::Value& value);

// The media library's catalogue and dispatcher as the server reaches them.
// A test puts its own in place for its scope; nothing else touches them.
struct LibraryTools {
  std::function<sonivera::json::Array()> list;
  std::function<std::optional<ToolResult>(std::string_view name, const sonivera::json::Value& arguments)> call;
};

class ScopedLibraryTools {
 public:
  explicit ScopedLibraryTools(LibraryTools tools);
  ~ScopedLibraryTools();
  ScopedLibraryTools(const ScopedLibraryTools&) = delete;
  ScopedLibraryTools& operator=(const ScopedLibraryTools&) = delete;

 private:
  LibraryTools previous_;
};

}  // namespace hearthframe::mcp
