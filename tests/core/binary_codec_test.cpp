/*
 * Pins the byte format of BinaryWriter and checks that BinaryReader gives the same values back.
 * The format has no type tags, so reads must follow the order of the writes. Bad input doesn't
 * throw here: it sets a lasting failure that callers see through ok().
 */
#include "core/binary_codec.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace sonivera {
namespace {

using namespace std::string_literals;

TEST(BinaryCodec, FixedWidthLittleEndianBytes) {
  BinaryWriter w;
  w.u8(0x01);
  w.u16(0x0302);
  w.u32(0x07060504);
  w.u64(0x0f0e0d0c0b0a0908);
  w.i16(-2);
  w.f32(1.0f);
  w.boolean(true);
  w.string("hé");
  w.u128((static_cast<uint128>(1) << 64) | 2);
  // The s suffix keeps the zero bytes, which would end a plain C string. The string's 8-byte
  // length counts bytes, so "hé" has 3, and the 128-bit value stores its low half first.
  const std::string expected =
      "\x01"s "\x02\x03"s "\x04\x05\x06\x07"s "\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"s "\xfe\xff"s "\x00\x00\x80\x3f"s
      "\x01"s "\x03\0\0\0\0\0\0\0"s "h\xc3\xa9"s "\x02\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0"s;
  EXPECT_EQ(w.bytes(), expected);

  BinaryReader r(w.bytes());
  EXPECT_EQ(r.u8(), 0x01);
  EXPECT_EQ(r.u16(), 0x0302);
  EXPECT_EQ(r.u32(), 0x07060504u);
  EXPECT_EQ(r.u64(), 0x0f0e0d0c0b0a0908u);
  EXPECT_EQ(r.i16(), -2);
  EXPECT_EQ(r.f32(), 1.0f);
  EXPECT_TRUE(r.boolean());
  EXPECT_EQ(r.string(), "hé");
  EXPECT_TRUE(r.u128() == ((static_cast<uint128>(1) << 64) | 2));
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(BinaryCodec, DamagedInputFailsAndTheFailureSticks) {
  struct Case {
    std::string name;
    std::string bytes;
    void (*read)(BinaryReader&);
  };
  // In the UTF-8 case, C3 needs a continuation byte and 28 isn't one. In the last case, two u16
  // need 4 bytes and 3 are left.
  const std::vector<Case> cases = {
      {"too short for a u32", "\x01\x02\x03"s, [](BinaryReader& r) { r.u32(); }},
      {"boolean other than 0 or 1", "\x02"s, [](BinaryReader& r) { r.boolean(); }},
      {"string that is not UTF-8", "\x02\0\0\0\0\0\0\0\xc3\x28"s, [](BinaryReader& r) { r.string(); }},
      {"string longer than the bytes left", "\x05\0\0\0\0\0\0\0abc"s, [](BinaryReader& r) { r.string(); }},
      {"huge list length", "\xff\xff\xff\xff\xff\xff\xff\xff\0\0\0\0"s, [](BinaryReader& r) { r.length(4); }},
      {"list of u16 one byte short", "\x02\0\0\0\0\0\0\0\x01\x02\x03"s, [](BinaryReader& r) { r.length(2); }},
  };
  for (const auto& c : cases) {
    BinaryReader r(c.bytes);
    c.read(r);
    EXPECT_FALSE(r.ok()) << c.name;
    // In the first case bytes are still there, and a fresh reader would return 1.
    EXPECT_EQ(r.u8(), 0) << c.name;  // later reads fail too
    EXPECT_FALSE(r.ok()) << c.name;
  }
}

TEST(BinaryCodec, ListLengthThatFitsIsAccepted) {
  const std::string bytes = "\x02\0\0\0\0\0\0\0\x01\x02\x03\x04"s;
  BinaryReader r(bytes);
  // The argument is the size of one element: 2 × 2 bytes is exactly what remains, the largest
  // length allowed.
  EXPECT_EQ(r.length(2), 2u);
  EXPECT_TRUE(r.ok());
}

}  // namespace
}  // namespace sonivera
