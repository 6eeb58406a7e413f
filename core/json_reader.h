// A pull reader of JSON text that knows where it is. It reports the first
// error as one line, "message at line L column C" (the column counts the
// bytes of that line before the place where reading stopped), and then
// stays failed: every later call does nothing and returns an empty result,
// so callers read a whole document and check ok() once.
//
// Record, enumeration and tagged-union helpers on top of it give every typed
// document of the project (cut lists, agent messages, library items) the
// same messages: "missing field `x`", "invalid type: string \"a\", expected u64"...
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json_value.h"

namespace sonivera::json {

// What the next value is, from its first byte.
enum class Next { End, Null, Bool, Number, String, Array, Object, Invalid };

class Reader {
 public:
  // How deep arrays and objects may nest unless the caller says otherwise.
  static constexpr size_t kMaxDepth = 128;

  explicit Reader(std::string_view text, size_t max_depth = kMaxDepth) : text_(text), max_depth_(max_depth) {}

  bool ok() const { return !failed_; }
  // "message at line L column C"; empty while ok.
  const std::string& error_text() const { return error_; }
  // The message alone, without the position.
  const std::string& error_message() const { return message_; }
  Error error() const { return Error(error_); }
  // Position of the next byte to read, for callers that keep raw spans.
  size_t offset() const { return pos_; }
  std::string_view text() const { return text_; }

  // Skips white space (and the colon after a key) and classifies what follows.
  Next peek();

  // Objects: begin_object() consumes '{'; next_key() gives each key in turn
  // and returns false at the closing brace (consumed) or on error. The member's
  // value must then be read or skipped.
  bool begin_object();
  bool next_key(std::string& key);
  // Arrays likewise: next_element() is true when an element follows.
  bool begin_array();
  bool next_element();

  // Scalars. A value of another type fails with an invalid-type message naming
  // `expected`; numbers out of the type's range with an invalid-value one.
  std::optional<std::string> read_string(std::string_view expected = "a string");
  std::optional<bool> read_bool(std::string_view expected = "a boolean");
  std::optional<Number> read_number(std::string_view expected);
  std::optional<uint64_t> read_u64() { return read_unsigned(UINT64_MAX, "u64"); }
  std::optional<uint32_t> read_u32();
  std::optional<uint16_t> read_u16();
  std::optional<uint8_t> read_u8();
  std::optional<int64_t> read_i64();
  // Any number, narrowed to the nearest float; a finite number too large for
  // a float is an invalid value rather than a silent infinity.
  std::optional<float> read_f32();
  std::optional<double> read_f64();
  // Reads a null; another value fails as an invalid type.
  bool read_null(std::string_view expected);
  // Any value as a document.
  std::optional<Value> read_value();
  // Skips one well-formed value (nesting limit included).
  void skip_value();
  // Reads an optional value: null gives false (consumed), anything else true.
  bool take_null();

  // After the document: only white space may follow.
  void finish();

  // Fails with an invalid-type message: describes (and consumes) the value
  // that stands here and names what was expected.
  void fail_invalid_type(std::string_view expected);
  // Fails at the current position, or one byte further (the byte looked at).
  void fail(std::string_view message);
  void fail_at_peek(std::string_view message);

 private:
  int peek_byte();
  bool skip_colon();
  bool enter();
  // Steps over what stands before a container's next entry: false at its
  // end (`close`, consumed) and on a failure, else true with `c` the first
  // byte of the entry.
  bool next_entry(char close, std::string_view eof_message, std::string_view expected, int& c);
  bool parse_ident(std::string_view rest);
  std::optional<Number> parse_number();
  std::optional<std::string> parse_string();
  std::optional<std::string> describe_and_consume();
  std::optional<uint64_t> read_unsigned(uint64_t max, std::string_view name);
  void fail_at(size_t index, std::string_view message);

  std::string_view text_;
  size_t max_depth_;
  size_t pos_ = 0;
  // One entry per open container: true until its first element was seen.
  std::vector<bool> first_;
  bool colon_pending_ = false;
  bool failed_ = false;
  std::string error_;
  std::string message_;
};

// Reads one whole document into a value: white space may surround it,
// nothing else may follow it.
Result<Value> parse(std::string_view text, size_t max_depth = Reader::kMaxDepth);

// ---- Messages ---------------------------------------------------------------

std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
// "unknown variant `x`, expected `a` or `b`"
std::string unknown_variant(std::string_view value, std::span<const std::string_view> allowed);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(size_t length, std::string_view expected);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
std::string expected_names(std::span<const std::string_view> names);
// How a value is named in messages: "integer `5`", "string \"a\"", "map"...
std::string describe(const Value& v);
std::string describe(const Number& n);
std::string describe_string(std::string_view s);

// ---- Typed helpers ----------------------------------------------------------

// A record's shape: its name in messages ("Split" gives "struct Split"), its
// fields in declaration order, and which of them must be present.
struct RecordShape {
  std::string_view name;
  std::span<const std::string_view> fields;
  uint64_t required = 0;  // bit i: field i is required
};

// Reads a record given as an object (fields in any order, unknown ones
// skipped, duplicates and missing required fields reported) or as an array of
// its field values in order. `read_field(i)` reads the value of field i.
// Returns false on error.
bool read_record(Reader& r, const RecordShape& shape, const std::function<void(size_t)>& read_field);

// Reads an enumeration value: its name as a string, or an object whose only
// key is the name and whose value is null. Returns the index of the name.
std::optional<size_t> read_unit_enum(Reader& r, std::span<const std::string_view> names);

// Reads a list into `out`, each element through `read_one(T&)`, which
// returns false on error; the list ends at the first error, which stays in
// `r`, and what came before it is kept.
template <class T, class ReadOne>
void read_list(Reader& r, std::vector<T>& out, ReadOne&& read_one) {
  if (!r.begin_array()) return;
  while (r.next_element()) {
    T value{};
    if (!read_one(value)) return;
    out.push_back(std::move(value));
  }
}

// An object whose members were collected as written (duplicates kept), for
// internally tagged unions whose tag may stand anywhere.
struct TaggedObject {
  size_t variant = 0;
  // Each member's key and the raw text of its value.
  std::vector<std::pair<std::string, std::string_view>> members;

  // Reads the one member `key` with `read`, which gets a reader over that
  // member's value. Missing or repeated members are reported through `outer`.
  bool field(Reader& outer, std::string_view key, const std::function<void(Reader&)>& read) const;
};

// Reads an internally tagged union: an object whose member `tag` names the
// case. `name` is used in "internally tagged enum {name}".
std::optional<TaggedObject> read_tagged(Reader& r, std::string_view name, std::string_view tag,
                                        std::span<const std::string_view> variants);

}  // namespace sonivera::json
