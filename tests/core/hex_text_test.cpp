/*
 * Checks that push_hex_bytes appends to the text already there, keeping leading zeros, and that
 * hex16 pads to a fixed width: 255 gives fourteen zeros and then ff.
 */
#include "core/hex_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace sonivera {
namespace {

TEST(HexText, BytesGiveTwoLowerCaseDigitsEachAfterWhatIsThere) {
  const uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  std::string out = "id:";
  push_hex_bytes(out, bytes);
  EXPECT_EQ(out, "id:000fa0ff");
}

TEST(HexText, A64BitNumberIsSixteenDigitsZeroPadded) {
  struct Case {
    uint64_t value;
    const char* text;
  };
  const Case cases[] = {
      {0, "0000000000000000"},
      {255, "00000000000000ff"},
      {0x0123456789abcdefULL, "0123456789abcdef"},
      {UINT64_MAX, "ffffffffffffffff"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex16(c.value), c.text) << c.text;
}

}  // namespace
}  // namespace sonivera
