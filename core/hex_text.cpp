/*
 * Turns bytes and 64-bit values into hex digits through one table.
 */
#include "core/hex_text.h"

namespace sonivera {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

}  // namespace

void push_hex_bytes(std::string& out, std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) {
    // High half first: 0xaf becomes "af".
    out += kDigits[b >> 4];
    out += kDigits[b & 0xf];
  }
}

std::string hex16(uint64_t value) {
  std::string out(16, '0');
  // Fills from the right, lowest four bits first.
  for (int i = 15; i >= 0; --i, value >>= 4) out[static_cast<size_t>(i)] = kDigits[value & 15];
  return out;
}

}  // namespace sonivera
