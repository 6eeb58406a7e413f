/*
 * Builds JSON text by appending to a caller's string, either call by call or by walking a whole
 * value. Scalars, keys and opening brackets first go through before_value, which uses has_members_
 * and after_key_ to place commas and line breaks. Inside an object each value must follow its key,
 * and each begin call needs its matching end call. Floats are split into sign, digits and
 * exponent, then laid out as positional or exponent text.
 */
#include "core/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace sonivera::json {
namespace {

// Splits the scientific text of to_chars into its parts: -45.0 prints as "-4.5e+01" and gives
// negative, "45" and 1. The value must be finite, since "inf" and "nan" hold no 'e' to split at.
template <class F>
ShortestDigits digits_of(F v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  ShortestDigits out;
  if (sci.front() == '-') {
    out.negative = true;
    sci.remove_prefix(1);
  }
  size_t e_pos = sci.find('e');
  for (char c : sci.substr(0, e_pos))
    if (c != '.') out.digits += c;
  // from_chars accepts a minus sign but no plus, so a '+' is stepped over first.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+'), sci.data() + sci.size(), out.exponent);
  return out;
}

// Lays out shortest round-trip digits: positional for decimal exponents in
// (low, high], otherwise d.ddde±x. Integral values get ".0".
std::string format_float(const ShortestDigits& d, int low, int high) {
  std::string out = d.negative ? "-" : "";
  const std::string& digits = d.digits;
  if (digits == "0") return out + "0.0";
  // kk: position of the decimal point relative to the digits.
  int length = static_cast<int>(digits.size());
  int kk = d.exponent + 1;
  int k = kk - length;
  // With digits "15", exponent 3 gives kk 4 and k 2, hence "1500.0"; exponent 0 gives "1.5" in the
  // next branch and exponent -2 gives "0.015" in the one after.
  if (k >= 0 && kk <= high) {
    out += digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= high) {
    out += digits.substr(0, static_cast<size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<size_t>(kk));
  } else if (kk > low && kk <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

}  // namespace

ShortestDigits shortest_digits(double v) { return digits_of(v); }
// Works on the float itself: 0.1f yields "1", while widening it to double first would yield
// "10000000149011612".
ShortestDigits shortest_digits(float v) { return digits_of(v); }

std::string format_f32(float v) { return format_float(digits_of(v), -6, 13); }
// The bounds apply to kk, the exponent plus one: 1e15 is written out in full, 1e16 becomes "1e16".
std::string format_f64(double v) { return format_float(digits_of(v), -5, 16); }

void append_quoted(std::string& out, std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    const char* esc = nullptr;
    switch (c) {
      case '"': esc = "\\\""; break;
      case '\\': esc = "\\\\"; break;
      case '\b': esc = "\\b"; break;
      case '\t': esc = "\\t"; break;
      case '\n': esc = "\\n"; break;
      case '\f': esc = "\\f"; break;
      case '\r': esc = "\\r"; break;
      default:
        // Skipping to the next byte keeps this one in the pending run, which is copied in one
        // piece before the next escape or at the end.
        if (c >= 0x20) continue;
    }
    out.append(s.data() + run, i - run);
    run = i + 1;
    if (esc) {
      out += esc;
    } else {
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void Writer::newline_indent() {
  out_ += '\n';
  out_.append(has_members_.size() * 2, ' ');
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_members_.empty()) return;
  if (has_members_.back()) out_ += ',';
  has_members_.back() = true;
  if (style_ == Style::Pretty) newline_indent();
}

void Writer::key(std::string_view k) {
  before_value();
  append_quoted(out_, k);
  out_ += style_ == Style::Pretty ? ": " : ":";
  // The key has already taken the comma and line break, so the value that follows must not add its
  // own.
  after_key_ = true;
}

void Writer::open(char bracket) {
  before_value();
  out_ += bracket;
  // Pushed after before_value, so the bracket is separated and indented as a member of the
  // enclosing container.
  has_members_.push_back(false);
}

void Writer::close(char bracket) {
  bool had = has_members_.back();
  // Popped before indenting, so the closing bracket lines up with the parent's level; back() above
  // needs an open container.
  has_members_.pop_back();
  if (had && style_ == Style::Pretty) newline_indent();
  out_ += bracket;
}

void Writer::begin_object() { open('{'); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('['); }
void Writer::end_array() { close(']'); }

void Writer::string(std::string_view s) {
  before_value();
  append_quoted(out_, s);
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::u64(uint64_t v) {
  before_value();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
}

void Writer::i64(int64_t v) {
  before_value();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
}

void Writer::f32(float v) {
  // null() calls before_value itself, so this test must come first; otherwise an array would get a
  // second comma.
  if (!std::isfinite(v)) return null();
  before_value();
  out_ += format_f32(v);
}

void Writer::f64(double v) {
  if (!std::isfinite(v)) return null();
  before_value();
  out_ += format_f64(v);
}

void Writer::number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::U64: return u64(n.u);
    case Number::Kind::I64: return i64(n.i);
    case Number::Kind::F64: return f64(n.f);
  }
}

void Writer::value(const Value& v) {
  switch (v.type()) {
    case Value::Type::Null: return null();
    case Value::Type::Bool: return boolean(v.as_bool());
    case Value::Type::Number: return number(v.as_number());
    case Value::Type::String: return string(v.as_string());
    case Value::Type::Array:
      begin_array();
      for (const auto& e : v.as_array()) value(e);
      return end_array();
    case Value::Type::Object: {
      const Object& object = v.as_object();
      // Sorting pointers leaves the const object untouched and copies no members.
      std::vector<const Member*> members;
      members.reserve(object.size());
      for (const auto& m : object) members.push_back(&m);
      // std::string compares as unsigned bytes, which is the order asked for.
      if (order_ == KeyOrder::ByKey)
        std::sort(members.begin(), members.end(), [](const Member* a, const Member* b) { return a->first < b->first; });
      begin_object();
      for (const Member* m : members) {
        key(m->first);
        value(m->second);
      }
      return end_object();
    }
  }
}

std::string write(const Value& v, Style style, KeyOrder order) {
  std::string out;
  Writer w(out, style, order);
  w.value(v);
  return out;
}

}  // namespace sonivera::json
