// Byte builders for RIFF/WAVE files with any chunk layout: chunks in any
// order, odd sizes with their pad byte, declared sizes that lie, and the
// fmt bodies of PCM, float and extensible files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sonivera::testing {

using Bytes = std::vector<uint8_t>;

inline void put_le(Bytes& out, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct Chunk {
  Chunk(std::string id, Bytes body, std::optional<uint32_t> declared_size = std::nullopt)
      : id(std::move(id)), body(std::move(body)), declared_size(declared_size) {}

  std::string id;
  Bytes body;
  std::optional<uint32_t> declared_size;  // written instead of the body's size
};

// "RIFF", a size, the form, then each chunk (id, size, body, a pad byte
// after an odd body).
inline Bytes riff_file(const std::vector<Chunk>& chunks, const std::string& magic = "RIFF",
                       const std::string& form = "WAVE") {
  Bytes out(magic.begin(), magic.end());
  put_le(out, 0, 4);
  out.insert(out.end(), form.begin(), form.end());
  for (const auto& c : chunks) {
    out.insert(out.end(), c.id.begin(), c.id.end());
    put_le(out, c.declared_size.value_or(static_cast<uint32_t>(c.body.size())), 4);
    out.insert(out.end(), c.body.begin(), c.body.end());
    if (c.body.size() % 2) out.push_back(0);
  }
  const uint64_t riff = out.size() - 8;
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  return out;
}

// A 16-byte fmt body; `tag` 1 is PCM, 3 float.
inline Bytes fmt_body(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t tag = 1) {
  const uint16_t align = static_cast<uint16_t>(channels * ((bits + 7) / 8));
  Bytes b;
  put_le(b, tag, 2);
  put_le(b, channels, 2);
  put_le(b, rate, 4);
  put_le(b, uint64_t{rate} * align, 4);
  put_le(b, align, 2);
  put_le(b, bits, 2);
  return b;
}

// A 40-byte WAVE_FORMAT_EXTENSIBLE body with the sub-format `sub_tag`.
inline Bytes extensible_fmt_body(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t sub_tag) {
  Bytes b = fmt_body(channels, rate, bits, 0xFFFE);
  put_le(b, 22, 2);    // extension size
  put_le(b, bits, 2);  // valid bits
  put_le(b, channels == 2 ? 3 : 4, 4);  // channel mask
  put_le(b, sub_tag, 2);
  const uint8_t guid_tail[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  b.insert(b.end(), std::begin(guid_tail), std::end(guid_tail));
  return b;
}

// `n` bytes that differ from their neighbours, so copied ranges show.
inline Bytes pattern(size_t n, uint8_t seed = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 251 + seed);
  return b;
}

}  // namespace sonivera::testing
