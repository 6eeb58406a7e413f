/*
 * Converts and compares numbers, and finds, sets and erases object members by scanning one vector
 * from the front. Lookup cost thus grows with member count, and insertion order survives. Adding
 * goes through set(), which searches first to keep keys unique; from_unique() skips that search.
 */
#include "core/json_value.h"

#include <algorithm>

namespace sonivera::json {

// Integers beyond 2^53 may round: 9007199254740993 gives 9007199254740992.
double Number::as_double() const {
  switch (kind) {
    case Kind::U64: return static_cast<double>(u);
    case Kind::I64: return static_cast<double>(i);
    case Kind::F64: return f;
  }
  return f;
}

bool Number::operator==(const Number& other) const {
  // Integer 1 and double 1.0 differ here, as no conversion is made.
  if (kind != other.kind) return false;
  switch (kind) {
    case Kind::U64: return u == other.u;
    case Kind::I64: return i == other.i;
    case Kind::F64: return f == other.f;
  }
  return false;
}

Object::Object(std::initializer_list<Member> members) {
  // A repeated key keeps its first position but takes the last value.
  for (const auto& m : members) set(m.first, m.second);
}

Object Object::from_unique(std::vector<Member> members) {
  Object o;
  o.members_ = std::move(members);
  return o;
}

const Value* Object::find(std::string_view key) const {
  for (const auto& m : members_)
    if (m.first == key) return &m.second;
  return nullptr;
}

Value* Object::find(std::string_view key) {
  for (auto& m : members_)
    if (m.first == key) return &m.second;
  return nullptr;
}

Value& Object::set(std::string key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return *existing;
  }
  // Appending may reallocate, which invalidates pointers and references got earlier from find() or
  // set().
  members_.emplace_back(std::move(key), std::move(value));
  return members_.back().second;
}

bool Object::erase(std::string_view key) {
  auto it = std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.first == key; });
  if (it == members_.end()) return false;
  members_.erase(it);
  return true;
}

// Order counts: {a, b} differs from {b, a}.
bool Object::operator==(const Object& other) const { return members_ == other.members_; }

const Value* Value::find(std::string_view key) const {
  return is_object() ? as_object().find(key) : nullptr;
}

}  // namespace sonivera::json
