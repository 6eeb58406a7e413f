// JSON numbers and a small ordered document model for dynamic values
// (agent protocol messages, library items, unknown members kept as they are).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace sonivera::json {

// A number as read: unsigned and negative integers stay exact, everything
// with a fraction or an exponent (or too large for 64 bits) is a double.
struct Number {
  enum class Kind : uint8_t { U64, I64, F64 };
  Kind kind = Kind::U64;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;

  static Number of_u64(uint64_t v) { return {Kind::U64, v, 0, 0}; }
  static Number of_i64(int64_t v) { return v >= 0 ? of_u64(static_cast<uint64_t>(v)) : Number{Kind::I64, 0, v, 0}; }
  static Number of_f64(double v) { return {Kind::F64, 0, 0, v}; }

  bool is_integer() const { return kind != Kind::F64; }
  double as_double() const;
  bool operator==(const Number& other) const;
};

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;

// An object keeps its members in insertion order; keys are unique.
class Object {
 public:
  Object() = default;
  Object(std::initializer_list<Member> members);
  // Takes members whose keys are already unique.
  static Object from_unique(std::vector<Member> members);

  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Sets the member, replacing an existing one in place.
  Value& set(std::string key, Value value);
  bool erase(std::string_view key);

  // Defined after Value: clang instantiates the vector's members here, where
  // Value is still incomplete.
  size_t size() const;
  bool empty() const;
  std::vector<Member>::const_iterator begin() const;
  std::vector<Member>::const_iterator end() const;
  std::vector<Member>::iterator begin();
  std::vector<Member>::iterator end();

  bool operator==(const Object& other) const;

 private:
  std::vector<Member> members_;
};

class Value {
 public:
  enum class Type : uint8_t { Null, Bool, Number, String, Array, Object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  Value(Number n) : data_(n) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
  Value(I v) : data_(std::is_signed_v<I> ? Number::of_i64(static_cast<int64_t>(v)) : Number::of_u64(static_cast<uint64_t>(v))) {}
  Value(double v) : data_(Number::of_f64(v)) {}

  Type type() const { return static_cast<Type>(data_.index()); }
  bool is_null() const { return type() == Type::Null; }
  bool is_bool() const { return type() == Type::Bool; }
  bool is_number() const { return type() == Type::Number; }
  bool is_string() const { return type() == Type::String; }
  bool is_array() const { return type() == Type::Array; }
  bool is_object() const { return type() == Type::Object; }

  // Accessors; the caller checks the type first.
  bool as_bool() const { return std::get<bool>(data_); }
  const Number& as_number() const { return std::get<Number>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  // Member of an object, or nullptr when this is no object or has no such key.
  const Value* find(std::string_view key) const;

  bool operator==(const Value& other) const = default;

 private:
  std::variant<std::nullptr_t, bool, Number, std::string, Array, Object> data_;
};

inline size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline std::vector<Member>::const_iterator Object::begin() const { return members_.begin(); }
inline std::vector<Member>::const_iterator Object::end() const { return members_.end(); }
inline std::vector<Member>::iterator Object::begin() { return members_.begin(); }
inline std::vector<Member>::iterator Object::end() { return members_.end(); }

}  // namespace sonivera::json
