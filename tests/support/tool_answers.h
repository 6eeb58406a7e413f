// Calling the application's agent tools in the test's process, as the
// protocol server would, and reading their answers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "app/mcp/tool_calls.h"
#include "core/json_value.h"
#include "hearthframe/mcp/mcp_server.h"

namespace sonivera::testing {

// The answer's value; a failure of the test for an error.
inline json::Value answer(const hearthframe::mcp::ToolResult& result) {
  if (const auto* err = std::get_if<hearthframe::mcp::ToolErr>(&result)) {
    ADD_FAILURE() << err->message;
    return {};
  }
  return std::get<hearthframe::mcp::ToolOk>(result).value;
}

// The error's message, or a text naming the answer when there was none.
inline std::string error_of(const hearthframe::mcp::ToolResult& result) {
  const auto* err = std::get_if<hearthframe::mcp::ToolErr>(&result);
  return err ? err->message : "answered " + hearthframe::mcp::json_text(std::get<hearthframe::mcp::ToolOk>(result).value);
}

inline hearthframe::mcp::ToolResult call_result(std::string_view name, json::Object arguments) {
  return handle_tool_call(name, json::Value(std::move(arguments)));
}
inline json::Value call(std::string_view name, json::Object arguments) {
  return answer(call_result(name, std::move(arguments)));
}

// The arguments with "path" naming the recording, as the agent sends it.
inline json::Object at(const std::filesystem::path& recording, json::Object more = {}) {
  more.set("path", recording.string());
  return more;
}

}  // namespace sonivera::testing
