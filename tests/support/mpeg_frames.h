// Byte builders for synthetic MPEG Layer III streams: frames with chosen bit
// rate, padding, CRC and reservoir pointer, Xing/Info frames, ID3 and APE
// tags, for the frame-index edge cases.
#pragma once

#include <cstdint>
#include <string>

namespace sonivera::testing {

struct FrameSpec {
  int version = 1;  // 1, 2, or 25 for MPEG-2.5
  uint32_t kbps = 128;
  uint32_t rate = 44100;
  bool padding = false;
  bool mono = false;
  bool crc = false;
  uint32_t main_data_begin = 0;
  char fill = 0;  // every main-data byte
};

inline uint32_t spec_side_info(const FrameSpec& s) {
  if (s.version == 1) return s.mono ? 17 : 32;
  return s.mono ? 9 : 17;
}

inline uint64_t spec_frame_len(const FrameSpec& s) {
  return (s.version == 1 ? 144000ull : 72000ull) * s.kbps / s.rate + (s.padding ? 1 : 0);
}

inline std::string mpeg_header(const FrameSpec& s) {
  static const uint32_t kbps1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static const uint32_t kbps2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  static const uint32_t rates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  const uint32_t* table = s.version == 1 ? kbps1 : kbps2;
  int bi = 0;
  for (int i = 1; i < 15; ++i) {
    if (table[i] == s.kbps) bi = i;
  }
  const int row = s.version == 1 ? 0 : (s.version == 2 ? 1 : 2);
  int fi = 0;
  for (int i = 0; i < 3; ++i) {
    if (rates[row][i] == s.rate) fi = i;
  }
  const int vbits = s.version == 1 ? 3 : (s.version == 2 ? 2 : 0);
  std::string h(4, '\0');
  h[0] = '\xFF';
  h[1] = static_cast<char>(0xE0 | (vbits << 3) | (1 << 1) | (s.crc ? 0 : 1));
  h[2] = static_cast<char>((bi << 4) | (fi << 2) | (s.padding ? 2 : 0));
  h[3] = static_cast<char>(s.mono ? 0xC0 : 0x00);
  return h;
}

// One whole frame: header, CRC (zeros), side information holding only
// main_data_begin, then main data of `fill`.
inline std::string mpeg_frame(const FrameSpec& s) {
  std::string f = mpeg_header(s);
  if (s.crc) f += std::string(2, '\0');
  std::string side(spec_side_info(s), '\0');
  if (s.version == 1) {
    side[0] = static_cast<char>(s.main_data_begin >> 1);
    side[1] = static_cast<char>((s.main_data_begin & 1) << 7);
  } else {
    side[0] = static_cast<char>(s.main_data_begin);
  }
  f += side;
  f += std::string(spec_frame_len(s) - f.size(), s.fill);
  return f;
}

inline std::string frames(const FrameSpec& s, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += mpeg_frame(s);
  return out;
}

// A Xing/Info (or VBRI) frame as encoders write it before the audio.
inline std::string tag_frame(const FrameSpec& s, const std::string& id) {
  std::string f = mpeg_frame(s);
  const size_t at = id == "VBRI" ? 36 : 4 + spec_side_info(s);
  f.replace(at, 4, id);
  return f;
}

// An ID3v2 tag whose size field is `size` (the bytes after its header).
inline std::string id3v2(uint32_t size, bool footer) {
  std::string t = "ID3";
  t += '\x04';
  t += '\0';
  t += static_cast<char>(footer ? 0x10 : 0);
  for (int shift : {21, 14, 7, 0}) t += static_cast<char>((size >> shift) & 0x7F);
  t += std::string(size, 'x');
  if (footer) t += "3DI" + std::string(7, '\0');
  return t;
}

inline std::string id3v1() { return "TAG" + std::string(125, 't'); }

}  // namespace sonivera::testing
