// Reading an agent tool's arguments leniently, as every tool of the server
// does: a member of the wrong JSON type counts as absent, any number form is
// a number, and an id is only an unsigned integer written as such. Members
// are looked up with Value::find, which gives nullptr for a missing member
// and for arguments that are no object.
//
//   auto path = required_text(arguments, "path");           // "path is required"
//   if (auto db = number_of(arguments.find("threshold_db"))) ...
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json_value.h"

namespace hearthframe::mcp {

// The member's text without Unicode white space at both ends; none when it
// is absent, no string, or blank.
std::optional<std::string> optional_text(const sonivera::json::Value& arguments, std::string_view key);
// The same, or the error "{key} is required".
sonivera::Result<std::string> required_text(const sonivera::json::Value& arguments, std::string_view key);

// Any JSON number (unsigned, negative or with a fraction) as a double.
std::optional<double> number_of(const sonivera::json::Value* value);
// A non-negative integer written without fraction or exponent: 5, not 5.0,
// 5e0 or -5.
std::optional<uint64_t> unsigned_of(const sonivera::json::Value* value);

}  // namespace hearthframe::mcp
