// Reads a "tools/call" reply line of the agent mode: the text the tool
// answered, as the agent reads it.
#pragma once

#include <optional>
#include <string>

#include "core/json_reader.h"

namespace sonivera::testing {

// The text of the reply's first content item; empty when the line is none
// or not such a reply.
inline std::string tool_reply_text(const std::optional<std::string>& line) {
  if (!line) return {};
  auto reply = json::parse(*line);
  if (!reply) return {};
  const json::Value* result = reply->find("result");
  const json::Value* content = result ? result->find("content") : nullptr;
  if (!content || !content->is_array() || content->as_array().empty()) return {};
  const json::Value* text = content->as_array()[0].find("text");
  return text && text->is_string() ? text->as_string() : std::string();
}

}  // namespace sonivera::testing
