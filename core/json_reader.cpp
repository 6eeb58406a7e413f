/*
 * Reads JSON in one forward pass over a text, with a cursor and a stack that holds one flag for
 * each open array or object. The first failure sticks: from then on reads come back empty and the
 * loops over keys and elements end, so callers may check once after a loop. Typed reads report a
 * value of the wrong type by describing what they found. read_value() builds a whole tree, while
 * the helpers at the end map records and enums onto the caller's own types. Tagged objects are
 * first cut into slices of the text, and each slice is then read by a small reader of its own.
 */
#include "core/json_reader.h"

#include "core/json_writer.h"
#include "core/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace sonivera::json {
namespace {

bool is_space(int c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
// Takes an int so that -1, the mark for the end of the text, simply isn't a digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A double as messages show it: shortest round-trip digits, never an
// exponent, ".0" after integral values.
std::string display_double(double v) {
  const ShortestDigits d = shortest_digits(v);
  std::string out = d.negative ? "-" : "";
  const std::string& digits = d.digits;
  // Zero keeps its sign here, so negative zero shows as "-0.0".
  if (digits == "0") return out + "0.0";
  // With the digits "15", exponent 0 gives "1.5", exponent -3 gives "0.0015" and exponent 3 gives
  // "1500.0".
  int point = d.exponent + 1;  // digits before the decimal point
  int length = static_cast<int>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (point >= length) {
    out += digits;
    out.append(static_cast<size_t>(point - length), '0');
    out += ".0";
  } else {
    out += digits.substr(0, static_cast<size_t>(point));
    out += '.';
    out += digits.substr(static_cast<size_t>(point));
  }
  return out;
}

}  // namespace

// ---- Messages ---------------------------------------------------------------

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }
std::string duplicate_field(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }

std::string expected_names(std::span<const std::string_view> names) {
  // Gives `a` for one name, `a` or `b` for two, and "one of `a`, `b`, `c`" for more.
  auto tick = [](std::string_view n) { return "`" + std::string(n) + "`"; };
  if (names.size() == 1) return tick(names[0]);
  if (names.size() == 2) return tick(names[0]) + " or " + tick(names[1]);
  std::string out = "one of ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += tick(names[i]);
  }
  return out;
}

std::string unknown_variant(std::string_view value, std::span<const std::string_view> allowed) {
  return "unknown variant `" + std::string(value) + "`, expected " + expected_names(allowed);
}
std::string invalid_type(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}
std::string invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}
std::string invalid_length(size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string describe_string(std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "string \"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 16) out += hex[c >> 4];
          out += hex[c & 15];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string describe(const Number& n) {
  switch (n.kind) {
    case Number::Kind::U64: return "integer `" + std::to_string(n.u) + "`";
    case Number::Kind::I64: return "integer `" + std::to_string(n.i) + "`";
    case Number::Kind::F64: return "floating point `" + display_double(n.f) + "`";
  }
  return {};
}

std::string describe(const Value& v) {
  switch (v.type()) {
    case Value::Type::Null: return "null";
    case Value::Type::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Type::Number: return describe(v.as_number());
    case Value::Type::String: return describe_string(v.as_string());
    case Value::Type::Array: return "sequence";
    case Value::Type::Object: return "map";
  }
  return {};
}

// ---- Reader -----------------------------------------------------------------

void Reader::fail_at(size_t index, std::string_view message) {
  // Later failures are mostly results of the first one, so they must not replace its message and
  // position.
  if (failed_) return;
  failed_ = true;
  // fail_at_peek() passes one past the cursor, which at the end of the text lies beyond it.
  index = std::min(index, text_.size());
  size_t line = 1, column = 0;
  for (size_t i = 0; i < index; ++i) {
    if (text_[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  message_ = std::string(message);
  error_ = message_ + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// For a fault in bytes already consumed. With the cursor at 4 on the first line this says column
// 4, while fail_at_peek() says 5, the byte that is still unread.
void Reader::fail(std::string_view message) { fail_at(pos_, message); }
void Reader::fail_at_peek(std::string_view message) { fail_at(pos_ + 1, message); }

int Reader::peek_byte() {
  while (pos_ < text_.size() && is_space(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  // Skips white space but leaves the byte itself in place. The unsigned cast keeps a byte of 0xFF
  // apart from the -1 that means the end.
  return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
}

bool Reader::skip_colon() {
  if (failed_) return false;
  // next_key() stops right behind the key, and the colon is taken here once the value is asked
  // for. A caller that asks for the next key without reading or skipping the value finds the ':'
  // where a comma belongs, and fails.
  if (!colon_pending_) return true;
  int c = peek_byte();
  if (c == ':') {
    ++pos_;
    colon_pending_ = false;
    return true;
  }
  fail_at_peek(c < 0 ? "EOF while parsing an object" : "expected `:`");
  return false;
}

Next Reader::peek() {
  // A reader that has failed also answers Invalid, so a caller that switches on the result needs
  // no separate check. Apart from white space and a pending colon nothing is consumed.
  if (!skip_colon()) return Next::Invalid;
  // Only the first byte is looked at: 't' promises a boolean, but "tru" is refused only when it is
  // read.
  switch (peek_byte()) {
    case -1: return Next::End;
    case 'n': return Next::Null;
    case 't':
    case 'f': return Next::Bool;
    case '"': return Next::String;
    case '[': return Next::Array;
    case '{': return Next::Object;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': return Next::Number;
    default: return Next::Invalid;
  }
}

bool Reader::enter() {
  // The stack's size is the current depth, so with a limit of 2 the third bracket of "[[[" fails.
  // This also bounds the recursion of read_value() and skip_value().
  if (first_.size() >= max_depth_) {
    fail_at_peek("recursion limit exceeded");
    return false;
  }
  // The cursor must be on the opening bracket, which callers make sure of with peek(). The flag
  // pushed next says that no entry has been read yet.
  ++pos_;
  first_.push_back(true);
  return true;
}

bool Reader::begin_object() {
  if (peek() != Next::Object) {
    fail_invalid_type("a map");
    return false;
  }
  return enter();
}

bool Reader::begin_array() {
  if (peek() != Next::Array) {
    fail_invalid_type("a sequence");
    return false;
  }
  return enter();
}

bool Reader::next_entry(char close, std::string_view eof_message, std::string_view expected, int& c) {
  // True means an entry should follow, with `c` as its first byte. False means either the closing
  // bracket or a failure, so callers check the reader after their loop.
  if (failed_) return false;
  c = peek_byte();
  if (c == close) {
    ++pos_;
    first_.pop_back();
    return false;
  }
  // A comma counts as a separator only after an entry. In "[,1]" it is handed on as the start of
  // the first element, where reading the value fails. After a real comma `c` may be the closing
  // bracket or -1, which the callers refuse.
  if (c == ',' && !first_.back()) {
    ++pos_;
    c = peek_byte();
  } else if (c < 0) {
    fail_at_peek(eof_message);
    return false;
  } else if (first_.back()) {
    first_.back() = false;
  } else {
    fail_at_peek(expected);
    return false;
  }
  return true;
}

bool Reader::next_key(std::string& key) {
  int c = 0;
  if (!next_entry('}', "EOF while parsing an object", "expected `,` or `}`", c)) return false;
  if (c == '"') {
    auto s = parse_string();
    if (!s) return false;
    key = std::move(*s);
    // The colon is still unread; the next peek() takes it.
    colon_pending_ = true;
    return true;
  }
  // A '}' can only get here behind a comma, because next_entry() handles the one that ends the
  // object.
  fail_at_peek(c == '}' ? "trailing comma" : c < 0 ? "EOF while parsing a value" : "key must be a string");
  return false;
}

bool Reader::next_element() {
  int c = 0;
  if (!next_entry(']', "EOF while parsing a list", "expected `,` or `]`", c)) return false;
  if (c == ']') {
    fail_at_peek("trailing comma");
    return false;
  }
  // Only the end after a comma is left here; next_entry() reports an end before one as an
  // unfinished list.
  if (c < 0) {
    fail_at_peek("EOF while parsing a value");
    return false;
  }
  return true;
}

bool Reader::parse_ident(std::string_view rest) {
  // The caller has consumed the first letter, so "ull" completes "null". What follows isn't
  // checked here: in "nulls" the "s" is met by whatever reads next, such as finish().
  for (char expected : rest) {
    if (pos_ >= text_.size()) {
      fail("EOF while parsing a value");
      return false;
    }
    // Steps on before comparing, so that the reported column includes the wrong byte.
    if (text_[pos_++] != expected) {
      fail("expected ident");
      return false;
    }
  }
  return true;
}

std::optional<Number> Reader::parse_number() {
  // First walks the number by the JSON grammar, then converts it. Integers are added up by hand to
  // stay exact; fractions, exponents and integers that don't fit go through a double.
  const size_t start = pos_;
  auto at = [&](size_t i) -> int { return i < text_.size() ? static_cast<unsigned char>(text_[i]) : -1; };
  bool negative = false;
  if (at(pos_) == '-') {
    negative = true;
    ++pos_;
  }
  const size_t int_start = pos_;
  int c = at(pos_);
  // Consumes the byte even when it is wrong, so that fail() below points at it; at the end there
  // is nothing to step over.
  if (pos_ < text_.size()) ++pos_;
  if (c == '0') {
    // A leading zero must stand alone: "0" and "0.5" pass, "01" doesn't.
    if (is_digit(at(pos_))) {
      fail_at_peek("invalid number");
      return std::nullopt;
    }
  } else if (is_digit(c)) {
    while (is_digit(at(pos_))) ++pos_;
  } else {
    fail("invalid number");
    return std::nullopt;
  }
  const size_t int_end = pos_;
  bool is_float = false;
  if (at(pos_) == '.') {
    ++pos_;
    if (!is_digit(at(pos_))) {
      fail_at_peek(at(pos_) < 0 ? "EOF while parsing a value" : "invalid number");
      return std::nullopt;
    }
    while (is_digit(at(pos_))) ++pos_;
    is_float = true;
  }
  // Equals the final cursor when there is no exponent, which the range check further down relies
  // on.
  const size_t mantissa_end = pos_;
  if (at(pos_) == 'e' || at(pos_) == 'E') {
    ++pos_;
    if (at(pos_) == '+' || at(pos_) == '-') ++pos_;
    int d = at(pos_);
    if (pos_ < text_.size()) ++pos_;
    if (!is_digit(d)) {
      fail("invalid number");
      return std::nullopt;
    }
    while (is_digit(at(pos_))) ++pos_;
    is_float = true;
  }

  if (!is_float) {
    uint64_t magnitude = 0;
    bool overflow = false;
    for (size_t i = int_start; i < int_end; ++i) {
      uint64_t digit = static_cast<uint64_t>(text_[i] - '0');
      // Tests before multiplying, as the product itself could wrap. 18446744073709551615 still
      // fits: its last digit 5 allows 1844674407370955161 before it. A last digit of 6 allows one
      // less and overflows.
      if (magnitude > (UINT64_MAX - digit) / 10) {
        overflow = true;
        break;
      }
      magnitude = magnitude * 10 + digit;
    }
    if (!overflow) {
      if (!negative) return Number::of_u64(magnitude);
      // Negative zero and magnitudes beyond the signed range become doubles.
      constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
      // The lowest value, -9223372036854775808, is written as INT64_MIN because its magnitude has
      // no positive int64_t that could be negated.
      if (magnitude != 0 && magnitude <= kMinMagnitude)
        return Number{Number::Kind::I64, 0, magnitude == kMinMagnitude ? INT64_MIN : -static_cast<int64_t>(magnitude), 0};
    }
  }

  double value = 0;
  // Starts at the sign and ends at the cursor, so just the part that passed the grammar is
  // converted.
  auto res = std::from_chars(text_.data() + start, text_.data() + pos_, value);
  // from_chars reports too large and too small alike and leaves `value` unset by the text.
  if (res.ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow by the decimal magnitude of the first
    // significant digit.
    long first_sig = -1;
    long digit_index = 0;
    long int_digits = static_cast<long>(int_end - int_start);
    for (size_t i = int_start; i < mantissa_end; ++i) {
      if (text_[i] == '.') continue;
      if (text_[i] != '0') {
        first_sig = digit_index;
        break;
      }
      ++digit_index;
    }
    long exponent = 0;
    if (mantissa_end < pos_) {
      size_t e = mantissa_end + 1;
      bool exp_neg = text_[e] == '-';
      if (text_[e] == '+' || text_[e] == '-') ++e;
      // Stops once the exponent reaches 100000, so a very long one can't overflow the long.
      for (; e < pos_ && exponent < 100000; ++e) exponent = exponent * 10 + (text_[e] - '0');
      if (exp_neg) exponent = -exponent;
    }
    // The sum is the power of ten of the first significant digit. 1e400 gives 1 - 0 - 1 + 400 =
    // 400 and fails; 0.001e-400 gives 1 - 3 - 1 - 400 = -403 and is read as zero.
    if (first_sig >= 0 && int_digits - first_sig - 1 + exponent > 0) {
      fail("number out of range");
      return std::nullopt;
    }
    // Too small to hold, so it becomes zero with the sign of the text.
    value = negative ? -0.0 : 0.0;
  } else if (res.ec != std::errc()) {
    fail("invalid number");
    return std::nullopt;
  }
  return Number::of_f64(value);
}

std::optional<std::string> Reader::parse_string() {
  ++pos_;  // opening quote
  std::string out;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  const size_t n = text_.size();
  // Start of the stretch not yet copied. Plain characters only move the cursor, and the stretch is
  // appended in one go at an escape or at the closing quote.
  size_t run = pos_;
  while (true) {
    if (pos_ >= n) {
      fail("EOF while parsing a string");
      return std::nullopt;
    }
    unsigned char c = bytes[pos_];
    if (c == '"') {
      out.append(text_.data() + run, pos_ - run);
      ++pos_;
      return out;
    }
    // Raw control characters, line breaks included, are not allowed inside a JSON string; they
    // have to be escaped.
    if (c < 0x20) {
      ++pos_;
      fail("control character (\\u0000-\\u001F) found while parsing a string");
      return std::nullopt;
    }
    if (c < 0x80 && c != '\\') {
      ++pos_;
      continue;
    }
    if (c >= 0x80) {
      // Moves over a whole character at once; a length of 0 marks bytes that don't form one, so
      // the returned string holds valid UTF-8 only.
      const size_t len = utf8_char_length(text_, pos_);
      if (len == 0) {
        ++pos_;
        fail("invalid unicode code point");
        return std::nullopt;
      }
      pos_ += len;
      continue;
    }
    // An escape.
    out.append(text_.data() + run, pos_ - run);
    ++pos_;
    if (pos_ >= n) {
      fail("EOF while parsing a string");
      return std::nullopt;
    }
    unsigned char e = bytes[pos_++];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto hex4 = [&]() -> int {
          if (pos_ + 4 > n) {
            // Moves to the end first, so the error is placed there and not at the start of the
            // cut-off digits.
            pos_ = n;
            fail("EOF while parsing a string");
            return -1;
          }
          int v = 0;
          for (int k = 0; k < 4; ++k) {
            int h = hex_value(bytes[pos_++]);
            if (h < 0) {
              fail("invalid escape");
              return -1;
            }
            v = v * 16 + h;
          }
          return v;
        };
        int unit = hex4();
        if (unit < 0) return std::nullopt;
        uint32_t cp = static_cast<uint32_t>(unit);
        // The second half of a surrogate pair can't come first.
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
          fail("lone leading surrogate in hex escape");
          return std::nullopt;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ + 2 > n || bytes[pos_] != '\\' || bytes[pos_ + 1] != 'u') {
            if (pos_ < n) ++pos_;
            fail("unexpected end of hex escape");
            return std::nullopt;
          }
          pos_ += 2;
          int low = hex4();
          if (low < 0) return std::nullopt;
          if (low < 0xDC00 || low > 0xDFFF) {
            fail("lone leading surrogate in hex escape");
            return std::nullopt;
          }
          cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
        }
        append_utf8(out, static_cast<char32_t>(cp));
        break;
      }
      default:
        fail("invalid escape");
        return std::nullopt;
    }
    // Starts behind the escape, so its source characters are not copied along with the decoded
    // one.
    run = pos_;
  }
}

std::optional<std::string> Reader::describe_and_consume() {
  // Simple values are consumed, which places a type error behind the value. Arrays and objects are
  // only named and stay unread. A malformed value fails here with its own message and gives
  // nothing.
  if (!skip_colon()) return std::nullopt;
  int c = peek_byte();
  switch (c) {
    case 'n':
      ++pos_;
      if (!parse_ident("ull")) return std::nullopt;
      return "null";
    case 't':
      ++pos_;
      if (!parse_ident("rue")) return std::nullopt;
      return "boolean `true`";
    case 'f':
      ++pos_;
      if (!parse_ident("alse")) return std::nullopt;
      return "boolean `false`";
    case '"': {
      auto s = parse_string();
      if (!s) return std::nullopt;
      return describe_string(*s);
    }
    case '[': return "sequence";
    case '{': return "map";
    case -1: fail_at_peek("EOF while parsing a value"); return std::nullopt;
    default:
      if (c == '-' || is_digit(c)) {
        auto num = parse_number();
        if (!num) return std::nullopt;
        return describe(*num);
      }
      fail_at_peek("expected value");
      return std::nullopt;
  }
}

void Reader::fail_invalid_type(std::string_view expected) {
  // Adds the type error only for a well-formed value, as in "invalid type: integer `12`, expected
  // a map". A syntax error found while describing it, or an earlier failure, stands as it is.
  if (auto found = describe_and_consume()) fail(invalid_type(*found, expected));
}

std::optional<std::string> Reader::read_string(std::string_view expected) {
  if (peek() == Next::String) return parse_string();
  fail_invalid_type(expected);
  return std::nullopt;
}

std::optional<bool> Reader::read_bool(std::string_view expected) {
  if (peek() == Next::Bool) {
    bool value = text_[pos_] == 't';
    ++pos_;
    if (!parse_ident(value ? "rue" : "alse")) return std::nullopt;
    return value;
  }
  fail_invalid_type(expected);
  return std::nullopt;
}

std::optional<Number> Reader::read_number(std::string_view expected) {
  if (peek() == Next::Number) return parse_number();
  fail_invalid_type(expected);
  return std::nullopt;
}

std::optional<uint64_t> Reader::read_unsigned(uint64_t max, std::string_view name) {
  auto n = read_number(name);
  if (!n) return std::nullopt;
  switch (n->kind) {
    case Number::Kind::U64:
      // A whole number outside the range is an invalid value, a floating-point one an invalid
      // type: for u8, 300 gives the first and 3.0 the second. Integers too large for 64 bits
      // arrive as doubles and so count as the second kind.
      if (n->u <= max) return n->u;
      fail(invalid_value(describe(*n), name));
      return std::nullopt;
    case Number::Kind::I64:
      fail(invalid_value(describe(*n), name));
      return std::nullopt;
    case Number::Kind::F64:
      fail(invalid_type(describe(*n), name));
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<uint32_t> Reader::read_u32() {
  auto v = read_unsigned(UINT32_MAX, "u32");
  if (!v) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

std::optional<uint16_t> Reader::read_u16() {
  auto v = read_unsigned(UINT16_MAX, "u16");
  if (!v) return std::nullopt;
  return static_cast<uint16_t>(*v);
}

std::optional<uint8_t> Reader::read_u8() {
  auto v = read_unsigned(UINT8_MAX, "u8");
  if (!v) return std::nullopt;
  return static_cast<uint8_t>(*v);
}

std::optional<int64_t> Reader::read_i64() {
  auto n = read_number("i64");
  if (!n) return std::nullopt;
  switch (n->kind) {
    case Number::Kind::U64:
      // Numbers without a minus sign arrive as U64 even when small, so the upper limit is checked
      // here; the I64 case holds negative ones and always fits.
      if (n->u <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(n->u);
      fail(invalid_value(describe(*n), "i64"));
      return std::nullopt;
    case Number::Kind::I64: return n->i;
    case Number::Kind::F64:
      fail(invalid_type(describe(*n), "i64"));
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<float> Reader::read_f32() {
  auto n = read_number("f32");
  if (!n) return std::nullopt;
  switch (n->kind) {
    // Even the largest uint64_t, about 1.8e19, is far inside the float range, so integers need no
    // check. They may still be rounded: 16777217 becomes 16777216.
    case Number::Kind::U64: return static_cast<float>(n->u);
    case Number::Kind::I64: return static_cast<float>(n->i);
    case Number::Kind::F64: {
      // Values from FLT_MAX plus half an ulp up would round to infinity.
      constexpr double kOverflow = 0x1.ffffffp127;
      // The limit itself is refused too, since a tie there rounds to the even neighbour, which is
      // infinity.
      if (std::fabs(n->f) >= kOverflow) {
        fail(invalid_value(describe(*n), "f32"));
        return std::nullopt;
      }
      return static_cast<float>(n->f);
    }
  }
  return std::nullopt;
}

std::optional<double> Reader::read_f64() {
  auto n = read_number("f64");
  if (!n) return std::nullopt;
  return n->as_double();
}

bool Reader::take_null() {
  // False with the reader still fine means another value is waiting, so a caller can try for null
  // first and then read the real type. False with a failed reader means a broken "null" or an
  // earlier failure.
  if (peek() != Next::Null) return false;
  ++pos_;
  return parse_ident("ull");
}

bool Reader::read_null(std::string_view expected) {
  if (peek() == Next::Null) return take_null();
  fail_invalid_type(expected);
  return false;
}

std::optional<Value> Reader::read_value() {
  switch (peek()) {
    case Next::Null:
      if (!take_null()) return std::nullopt;
      return Value();
    case Next::Bool: {
      auto b = read_bool();
      if (!b) return std::nullopt;
      return Value(*b);
    }
    case Next::Number: {
      auto n = parse_number();
      if (!n) return std::nullopt;
      return Value(*n);
    }
    case Next::String: {
      auto s = parse_string();
      if (!s) return std::nullopt;
      return Value(std::move(*s));
    }
    case Next::Array: {
      if (!enter()) return std::nullopt;
      Array items;
      while (next_element()) {
        auto item = read_value();
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
      }
      // The loop ends on the closing bracket and on a failure alike, so only this check keeps a
      // half-read array from being returned.
      if (failed_) return std::nullopt;
      return Value(std::move(items));
    }
    case Next::Object: {
      if (!enter()) return std::nullopt;
      // A repeated key replaces the earlier value in its place; the index
      // keeps reading linear in the number of members.
      std::vector<Member> members;
      std::unordered_map<std::string, size_t> index;
      std::string key;
      while (next_key(key)) {
        auto item = read_value();
        if (!item) return std::nullopt;
        // The map takes a copy of the key, which leaves the key itself free to be moved into the
        // member. {"a":1,"b":2,"a":3} gives a = 3, then b = 2.
        auto [it, fresh] = index.try_emplace(key, members.size());
        if (fresh) members.emplace_back(std::move(key), std::move(*item));
        else members[it->second].second = std::move(*item);
      }
      if (failed_) return std::nullopt;
      return Value(Object::from_unique(std::move(members)));
    }
    case Next::End: fail_at_peek("EOF while parsing a value"); return std::nullopt;
    case Next::Invalid: if (!failed_) fail_at_peek("expected value"); return std::nullopt;
  }
  return std::nullopt;
}

void Reader::skip_value() {
  // Skipped values are checked as strictly as read ones, nesting limit included. When an inner
  // call fails, the next request for a key or element returns false and the loops unwind.
  switch (peek()) {
    case Next::Null: take_null(); return;
    case Next::Bool: read_bool(); return;
    case Next::Number: parse_number(); return;
    case Next::String: parse_string(); return;
    case Next::Array:
      if (!enter()) return;
      while (next_element()) skip_value();
      return;
    case Next::Object: {
      if (!enter()) return;
      std::string key;
      while (next_key(key)) skip_value();
      return;
    }
    case Next::End: fail_at_peek("EOF while parsing a value"); return;
    case Next::Invalid: if (!failed_) fail_at_peek("expected value"); return;
  }
}

void Reader::finish() {
  if (failed_) return;
  // Only white space may follow the value: "1 2" fails here.
  if (peek_byte() >= 0) fail_at_peek("trailing characters");
}

Result<Value> parse(std::string_view text, size_t max_depth) {
  Reader r(text, max_depth);
  auto v = r.read_value();
  r.finish();
  // finish() does nothing after a failure, so the first error is the one returned; an ok reader
  // means the value is present.
  if (!r.ok()) return r.error();
  return std::move(*v);
}

// ---- Typed helpers ----------------------------------------------------------

bool read_record(Reader& r, const RecordShape& shape, const std::function<void(size_t)>& read_field) {
  // Accepts two forms: an object with the fields in any order, or an array with the values in the
  // order of shape.fields. In both, read_field gets the field's index and must consume exactly one
  // value.
  const size_t n = shape.fields.size();
  switch (r.peek()) {
    case Next::Object: {
      if (!r.begin_object()) return false;
      uint64_t seen = 0;
      std::string key;
      while (r.next_key(key)) {
        auto it = std::find(shape.fields.begin(), shape.fields.end(), key);
        if (it == shape.fields.end()) {
          // Unknown keys are passed over, but their values must still be valid JSON.
          r.skip_value();
          continue;
        }
        size_t index = static_cast<size_t>(it - shape.fields.begin());
        // Each field has one bit in a 64-bit mask, which limits a shape to 64 fields.
        uint64_t bit = uint64_t{1} << index;
        // A repeated field is an error here, while read_value() lets the later value win.
        if (seen & bit) {
          r.fail(duplicate_field(key));
          return false;
        }
        seen |= bit;
        read_field(index);
        if (!r.ok()) return false;
      }
      if (!r.ok()) return false;
      for (size_t i = 0; i < n; ++i) {
        // Bit i of the mask belongs to fields[i]; a mask of 0b1 requires the first field alone.
        // Other missing fields are accepted silently, so the caller must have set their defaults
        // beforehand.
        if ((shape.required >> i & 1) && !(seen >> i & 1)) {
          r.fail(missing_field(shape.fields[i]));
          return false;
        }
      }
      return true;
    }
    case Next::Array: {
      if (!r.begin_array()) return false;
      size_t count = 0;
      while (r.next_element()) {
        // More elements than fields is an error, unlike unknown keys in the object form.
        if (count == n) {
          r.fail_at_peek("trailing characters");
          return false;
        }
        read_field(count++);
        if (!r.ok()) return false;
      }
      if (!r.ok()) return false;
      for (size_t i = count; i < n; ++i) {
        // An array may stop early if only optional fields are cut off. An empty one for
        // ExportSettings says "invalid length 0, expected struct ExportSettings with 5 elements".
        if (shape.required >> i & 1) {
          r.fail(invalid_length(count, "struct " + std::string(shape.name) + " with " + std::to_string(n) + " elements"));
          return false;
        }
      }
      return true;
    }
    default:
      r.fail_invalid_type("struct " + std::string(shape.name));
      return false;
  }
}

std::optional<size_t> read_unit_enum(Reader& r, std::span<const std::string_view> names) {
  // Returns the position in `names`, which callers may cast to their enum; an unknown name fails
  // with the list of allowed ones.
  auto lookup = [&](const std::string& s) -> std::optional<size_t> {
    auto it = std::find(names.begin(), names.end(), s);
    if (it != names.end()) return static_cast<size_t>(it - names.begin());
    r.fail(unknown_variant(s, names));
    return std::nullopt;
  };
  switch (r.peek()) {
    case Next::String: {
      auto s = r.read_string();
      if (!s) return std::nullopt;
      return lookup(*s);
    }
    case Next::Object: {
      // The longer form is an object with the name as its only key and null as the value:
      // {"light": null} means the same as "light".
      if (!r.begin_object()) return std::nullopt;
      if (r.peek() != Next::String) {
        r.fail_invalid_type("variant identifier");
        return std::nullopt;
      }
      std::string key;
      if (!r.next_key(key)) return std::nullopt;
      auto index = lookup(key);
      if (!index || !r.read_null("unit")) return std::nullopt;
      // Also consumes the closing brace. A second member is refused.
      if (r.next_key(key)) {
        r.fail("expected value");
        return std::nullopt;
      }
      if (!r.ok()) return std::nullopt;
      return index;
    }
    case Next::End: r.fail_at_peek("EOF while parsing a value"); return std::nullopt;
    default: r.fail_at_peek("expected value"); return std::nullopt;
  }
}

bool TaggedObject::field(Reader& outer, std::string_view key, const std::function<void(Reader&)>& read) const {
  const std::string_view* raw = nullptr;
  for (const auto& [k, v] : members) {
    if (k != key) continue;
    // Repeats are noticed only for keys that are asked for; members nobody asks for are ignored.
    if (raw) {
      outer.fail(duplicate_field(key));
      return false;
    }
    raw = &v;
  }
  if (!raw) {
    outer.fail(missing_field(key));
    return false;
  }
  // The slice is one whole value that skip_value() has already checked, so what `read` adds is the
  // check of type and range.
  Reader inner(*raw);
  read(inner);
  if (!inner.ok()) {
    // Handed to the outer reader because a position counted within the slice would mean nothing to
    // the user; the outer one adds its own, behind the object when that has just been read.
    outer.fail(inner.error_message());
    return false;
  }
  return true;
}

std::optional<TaggedObject> read_tagged(Reader& r, std::string_view name, std::string_view tag,
                                        std::span<const std::string_view> variants) {
  if (r.peek() != Next::Object) {
    r.fail_invalid_type("internally tagged enum " + std::string(name));
    return std::nullopt;
  }
  if (!r.begin_object()) return std::nullopt;
  // The tag may stand anywhere in the object, so all members are collected first and the variant
  // is looked up afterwards. They are views into the reader's text, which must outlive the result.
  TaggedObject out;
  std::string key;
  while (r.next_key(key)) {
    // Takes the colon and the white space, so that the offset below is the first byte of the
    // value. {"kind": "mp3_vbr", "quality": 2} gives the slices "mp3_vbr", quotes included, and 2.
    r.peek();
    size_t start = r.offset();
    r.skip_value();
    out.members.emplace_back(std::move(key), r.text().substr(start, r.offset() - start));
  }
  if (!r.ok()) return std::nullopt;
  bool found = false;
  if (!out.field(r, tag, [&](Reader& inner) {
        if (inner.peek() != Next::String) return inner.fail_invalid_type("variant identifier");
        auto s = inner.read_string();
        // The string is present, because skip_value() has parsed these same bytes once before.
        auto it = std::find(variants.begin(), variants.end(), *s);
        if (it == variants.end()) return inner.fail(unknown_variant(*s, variants));
        out.variant = static_cast<size_t>(it - variants.begin());
        found = true;
      }))
    return std::nullopt;
  if (!found) return std::nullopt;
  return out;
}

}  // namespace sonivera::json
