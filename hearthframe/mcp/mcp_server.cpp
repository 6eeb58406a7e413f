/*
 * Turns one line of JSON-RPC into a finished reply, into silence, or into a `ToolCall` that the
 * caller must run and answer through `tool_result`. `handle_message` parses the line, drops what
 * has no id and picks the answer by method name. Library tools run right here, while other tool
 * names go back to the caller. The library's catalogue and dispatcher sit in one process-wide slot
 * without a lock, so a `ScopedLibraryTools` must not come or go while another thread handles a
 * message.
 */
#include "hearthframe/mcp/mcp_server.h"

#include <utility>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/text.h"
#include "hearthframe/library/mcp/library_tools.h"

namespace hearthframe::mcp {

using sonivera::json::Array;
using sonivera::json::Object;
using sonivera::json::Value;

namespace {

// Messages may nest one level less than the reader allows by default.
constexpr size_t kMaxMessageDepth = 127;

constexpr int64_t kParseError = -32700;
constexpr int64_t kMethodNotFound = -32601;

// Built on first use and returned by reference, so that `ScopedLibraryTools` can swap the content
// in place.
LibraryTools& library_tools() {
  static LibraryTools tools{library::library_tool_list, library::library_tool_call};
  return tools;
}

// The member, or null when absent or when `v` is no object.
Value member(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m ? *m : Value();
}

std::string string_member(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m && m->is_string() ? m->as_string() : std::string();
}

// An older version the client asks for is taken as it is; a newer one, or
// none, gets ours.
std::string protocol_version(const Value& params) {
  const Value* asked = params.find("protocolVersion");
  // Year-month-day strings with padded zeros sort as text in date order, so a plain comparison
  // finds the older one; an equal version is echoed too.
  if (asked && asked->is_string() && std::string_view(asked->as_string()) <= PROTOCOL_VERSION)
    return asked->as_string();
  return std::string(PROTOCOL_VERSION);
}

Value initialize_result(const McpServer& server, const Value& params) {
  std::string instructions = server.instructions;
  if (server.library_tools) {
    instructions += ' ';
    instructions += library::library_instructions;
  }
  return Object{
      {"capabilities", Object{{"tools", Object{}}}},
      {"instructions", std::move(instructions)},
      {"protocolVersion", protocol_version(params)},
      {"serverInfo", Object{{"name", server.name}, {"version", server.version}}},
  };
}

Value tools_list_result(const McpServer& server) {
  // Calling an empty `std::function` would throw, so a server without a list offers an empty
  // array.
  Value tools = server.tools_list ? server.tools_list() : Value(Array{});
  // A list that is no array goes out as it is, without the library's tools.
  if (server.library_tools && tools.is_array()) {
    Array& all = tools.as_array();
    for (Value& tool : library_tools().list()) all.push_back(std::move(tool));
  }
  return Object{{"tools", std::move(tools)}};
}

HandledMessage tools_call(const McpServer& server, Value id, const Value& params) {
  ToolCall call{string_member(params, "name"), std::move(id), member(params, "arguments"),
                member(member(params, "_meta"), "progressToken")};
  if (server.library_tools) {
    // The library is asked first, so a name it answers never reaches the application's handler; an
    // empty optional passes the call on.
    if (auto result = library_tools().call(call.name, call.arguments)) return Reply{tool_result(call.id, *result)};
  }
  return call;
}

}  // namespace

HandledMessage handle_message(const McpServer& server, std::string_view line) {
  if (sonivera::trim_white_space(line).empty()) return Silent{};
  auto parsed = sonivera::json::parse(line, kMaxMessageDepth);
  // The id cannot be known here, so the reply carries a null one.
  if (!parsed) return Reply{error_reply(nullptr, kParseError, "not JSON")};
  const Value& request = *parsed;
  // Without an id there is nothing to answer: notifications, batches (never
  // answered) and bare scalars. A response sent to us counts as a request
  // for the empty method.
  const Value* id = request.find("id");
  // Only a missing id silences the message: {"id": null, "method": "ping"} is still answered, with
  // a null id.
  if (!id) return Silent{};
  const std::string method = string_member(request, "method");
  const Value params = member(request, "params");

  if (method == "ping") return Reply{success_reply(*id, Object{})};
  if (method == "initialize") return Reply{success_reply(*id, initialize_result(server, params))};
  if (method == "tools/list") return Reply{success_reply(*id, tools_list_result(server))};
  if (method == "tools/call") return tools_call(server, *id, params);
  return Reply{error_reply(*id, kMethodNotFound, "no method " + method)};
}

Value success_reply(Value id, Value result) {
  return Object{{"id", std::move(id)}, {"jsonrpc", "2.0"}, {"result", std::move(result)}};
}

Value error_reply(Value id, int64_t code, std::string message) {
  return Object{{"error", Object{{"code", code}, {"message", std::move(message)}}},
                {"id", std::move(id)},
                {"jsonrpc", "2.0"}};
}

Value tool_result(Value id, const ToolResult& result) {
  const bool is_error = std::holds_alternative<ToolErr>(result);
  // The value becomes text inside the message and is escaped again when that is written: {"a":1}
  // travels as "{\"a\":1}".
  std::string text = is_error ? std::get<ToolErr>(result).message : json_text(std::get<ToolOk>(result).value);
  Value content = Array{Object{{"text", std::move(text)}, {"type", "text"}}};
  return success_reply(std::move(id), Object{{"content", std::move(content)}, {"isError", is_error}});
}

std::string json_text(const Value& value) {
  return sonivera::json::write(value, sonivera::json::Style::Compact, sonivera::json::KeyOrder::ByKey);
}

// Scopes may nest if they end in reverse order, since each puts back what it found.
ScopedLibraryTools::ScopedLibraryTools(LibraryTools tools) : previous_(std::exchange(library_tools(), std::move(tools))) {}

ScopedLibraryTools::~ScopedLibraryTools() { library_tools() = std::move(previous_); }

}  // namespace hearthframe::mcp
