/*
 * Checks sizes taken from the data against the bytes left before using them; a failed check leaves
 * the reader failed for good.
 */
#include "core/binary_codec.h"

#include "core/text.h"

namespace sonivera {

std::string BinaryReader::string() {
  uint64_t n = length(1);
  std::string_view bytes = raw(n);
  // A failed read yields an empty view, which alone would pass as valid text.
  if (!ok() || !is_valid_utf8(bytes)) {
    fail();
    return {};
  }
  return std::string(bytes);
}

uint64_t BinaryReader::length(uint64_t min_element_bytes) {
  uint64_t n = u64();
  // Compare by division so a huge length cannot overflow the product.
  if (min_element_bytes > 0 && n > remaining() / min_element_bytes) {
    fail();
    return 0;
  }
  return n;
}

std::string_view BinaryReader::raw(size_t n) {
  if (remaining() < n) {
    fail();
    return {};
  }
  std::string_view out = bytes_.substr(pos_, n);
  pos_ += n;
  return out;
}

}  // namespace sonivera
