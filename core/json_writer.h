// JSON text output, compact or pretty (two spaces per level, one member per
// line, "{}"/"[]" for empty containers). Numbers use the shortest text that
// reads back to the same value; strings escape only what JSON requires.
// Objects of a Value are written in their insertion order (the cut list's
// layout) or in ascending byte order of their keys (what agents get).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json_value.h"

namespace sonivera::json {

enum class Style { Compact, Pretty };
enum class KeyOrder { AsInserted, ByKey };

class Writer {
 public:
  explicit Writer(std::string& out, Style style = Style::Pretty, KeyOrder order = KeyOrder::AsInserted)
      : out_(out), style_(style), order_(order) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next member of the current object.
  void key(std::string_view key);

  void string(std::string_view s);
  void boolean(bool b);
  void null();
  void u64(uint64_t v);
  void i64(int64_t v);
  // A 32-bit float in its shortest text ("-45.0", "1e-7"); null when not finite.
  void f32(float v);
  // A 64-bit float likewise; null when not finite.
  void f64(double v);
  void number(const Number& n);
  // A whole value, its objects' members in the writer's key order.
  void value(const Value& v);

  // Shorthands for a member.
  void member(std::string_view k, std::string_view s) { key(k); string(s); }
  void member(std::string_view k, const char* s) { key(k); string(s); }
  void member(std::string_view k, bool b) { key(k); boolean(b); }
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
  void member(std::string_view k, I v) {
    key(k);
    if constexpr (std::is_signed_v<I>) i64(v); else u64(v);
  }

 private:
  void before_value();
  void newline_indent();
  // Starts or ends an object or a list.
  void open(char bracket);
  void close(char bracket);

  std::string& out_;
  Style style_;
  KeyOrder order_;
  // One entry per open container: whether it has members yet.
  std::vector<bool> has_members_;
  bool after_key_ = false;
};

// The text of one value.
std::string write(const Value& v, Style style = Style::Compact, KeyOrder order = KeyOrder::AsInserted);

// Appends a JSON string literal.
void append_quoted(std::string& out, std::string_view s);
// The shortest decimal digits that read back as `v` (finite), and the power
// of ten of the first digit: 1.5 is {"15", 0}, 0.001 is {"1", -3}.
struct ShortestDigits {
  bool negative = false;
  std::string digits;  // "0" for zero
  int exponent = 0;
};
ShortestDigits shortest_digits(double v);
ShortestDigits shortest_digits(float v);

// Shortest text of a float as the writer prints it (no null handling).
std::string format_f32(float v);
std::string format_f64(double v);

}  // namespace sonivera::json
