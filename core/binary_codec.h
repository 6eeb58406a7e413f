// The compact binary encoding of the analysis caches: little-endian, fixed
// width, no padding, no field names; strings and lists carry a 64-bit
// length. The reader never trusts a length beyond the bytes still left, so
// a damaged file cannot make it allocate without bound.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace sonivera {

using uint128 = unsigned __int128;

class BinaryWriter {
 public:
  void u8(uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
  void u16(uint16_t v) { put(v); }
  void u32(uint32_t v) { put(v); }
  void u64(uint64_t v) { put(v); }
  void u128(uint128 v) {
    u64(static_cast<uint64_t>(v));
    u64(static_cast<uint64_t>(v >> 64));
  }
  void i16(int16_t v) { put(static_cast<uint16_t>(v)); }
  void f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    put(bits);
  }
  void boolean(bool v) { u8(v ? 1 : 0); }
  // The caller makes sure the text is UTF-8.
  void string(std::string_view v) {
    u64(v.size());
    bytes_.append(v);
  }
  void raw(std::string_view v) { bytes_.append(v); }

  const std::string& bytes() const { return bytes_; }
  std::string take() && { return std::move(bytes_); }

 private:
  template <class U>
  void put(U v) {
    for (size_t i = 0; i < sizeof(U); ++i) bytes_.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  }

  std::string bytes_;
};

// Reads from a byte view. The first failure sticks: every later read fails
// and returns zero, so a decoder checks ok() once at the end.
class BinaryReader {
 public:
  explicit BinaryReader(std::string_view bytes) : bytes_(bytes) {}
  // The reader only views its bytes; a temporary would dangle.
  explicit BinaryReader(std::string&&) = delete;

  uint8_t u8() { return get<uint8_t>(); }
  uint16_t u16() { return get<uint16_t>(); }
  uint32_t u32() { return get<uint32_t>(); }
  uint64_t u64() { return get<uint64_t>(); }
  uint128 u128() {
    uint64_t lo = u64();
    uint64_t hi = u64();
    return (static_cast<uint128>(hi) << 64) | lo;
  }
  int16_t i16() { return static_cast<int16_t>(get<uint16_t>()); }
  float f32() {
    uint32_t bits = get<uint32_t>();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
  // Only 0 and 1 are booleans.
  bool boolean() {
    uint8_t v = u8();
    if (v > 1) fail();
    return v == 1;
  }
  // A UTF-8 string; anything else fails.
  std::string string();
  // A list length, accepted only when that many elements of at least
  // `min_element_bytes` each can still follow.
  uint64_t length(uint64_t min_element_bytes);
  // The next `n` bytes as they are.
  std::string_view raw(size_t n);

  void fail() { ok_ = false; }
  bool ok() const { return ok_; }
  size_t remaining() const { return ok_ ? bytes_.size() - pos_ : 0; }

 private:
  template <class U>
  U get() {
    if (remaining() < sizeof(U)) {
      fail();
      return 0;
    }
    U v = 0;
    for (size_t i = 0; i < sizeof(U); ++i) {
      v |= static_cast<U>(static_cast<U>(static_cast<uint8_t>(bytes_[pos_ + i])) << (8 * i));
    }
    pos_ += sizeof(U);
    return v;
  }

  std::string_view bytes_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace sonivera
