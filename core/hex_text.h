// Lower-case hexadecimal text: the digests, the random ids of the usage
// events, the file names the library makes from hashes and the media
// server's tokens.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sonivera {

// Appends two digits per byte.
void push_hex_bytes(std::string& out, std::span<const uint8_t> bytes);
// Sixteen digits, zero-padded: 255 is "00000000000000ff".
std::string hex16(uint64_t value);

}  // namespace sonivera
