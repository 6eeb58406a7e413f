#include "core/binary_codec.h"

namespace sonivera {

bool is_utf8(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if ((b & 0xe0) == 0xc0) {
      len = 2;
      cp = b & 0x1f;
    } else if ((b & 0xf0) == 0xe0) {
      len = 3;
      cp = b & 0x0f;
    } else if ((b & 0xf8) == 0xf0) {
      len = 4;
      cp = b & 0x07;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3f);
    }
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += len;
  }
  return true;
}

std::string BinaryReader::string() {
  uint64_t n = length(1);
  std::string_view bytes = raw(n);
  if (!ok() || !is_utf8(bytes)) {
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
