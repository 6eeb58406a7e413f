#include "hearthframe/mcp/tool_arguments.h"

#include "core/text.h"

namespace hearthframe::mcp {

using sonivera::json::Number;
using sonivera::json::Value;

std::optional<std::string> optional_text(const Value& arguments, std::string_view key) {
  const Value* v = arguments.find(key);
  if (!v || !v->is_string()) return std::nullopt;
  const std::string_view text = sonivera::trim_white_space(v->as_string());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

sonivera::Result<std::string> required_text(const Value& arguments, std::string_view key) {
  if (auto text = optional_text(arguments, key)) return std::move(*text);
  return sonivera::Error(std::string(key) + " is required");
}

std::optional<double> number_of(const Value* value) {
  if (!value || !value->is_number()) return std::nullopt;
  return value->as_number().as_double();
}

std::optional<uint64_t> unsigned_of(const Value* value) {
  // The reader keeps a written integer exact and makes everything with a
  // fraction or an exponent a double, so the kind tells how it was written.
  if (!value || !value->is_number() || value->as_number().kind != Number::Kind::U64) return std::nullopt;
  return value->as_number().u;
}

}  // namespace hearthframe::mcp
