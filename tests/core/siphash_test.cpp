/*
 * Checks SipHasher24 against a published result and SipHasher13 for giving the same hash however
 * the input is divided among write calls.
 */
#include "core/siphash.h"

#include <gtest/gtest.h>

#include <string>

namespace sonivera {
namespace {

std::string counting_bytes(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i));
  return s;
}

TEST(SipHash, MatchesTheReferenceVector) {
  // The SipHash paper's example: key 00..0f, message 00..0e.
  SipHasher24 h(0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull);
  h.write(counting_bytes(15));
  EXPECT_EQ(h.finish(), 0xa129ca6149be45e5ull);
}

TEST(SipHash, PiecesHashLikeTheWhole) {
  const std::string bytes = counting_bytes(37);
  SipHasher13 whole(0, 0);
  whole.write(bytes);
  SipHasher13 pieces(0, 0);
  // SipHash works on words of eight bytes. The cuts after bytes 3 and 12 both fall inside a word,
  // so unfinished bytes must carry over between calls.
  pieces.write(bytes.substr(0, 3));
  pieces.write(bytes.substr(3, 9));
  pieces.write(bytes.substr(12));
  EXPECT_EQ(pieces.finish(), whole.finish());
  SipHasher13 other(0, 0);
  other.write(bytes.substr(1));
  EXPECT_NE(other.finish(), whole.finish());
}

}  // namespace
}  // namespace sonivera
