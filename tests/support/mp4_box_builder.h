// Byte builders for ISO base media boxes (MP4, MOV): plain and 64-bit sized
// boxes and the few full boxes the box reader looks at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sonivera::testing {

inline std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
inline std::string be64(uint64_t v) { return be32(static_cast<uint32_t>(v >> 32)) + be32(static_cast<uint32_t>(v)); }

inline std::string box(const std::string& type, const std::string& payload) {
  return be32(static_cast<uint32_t>(8 + payload.size())) + type + payload;
}
// With size field 1 and the 64-bit size after the type.
inline std::string box64(const std::string& type, const std::string& payload) {
  return be32(1) + type + be64(16 + payload.size()) + payload;
}
// With size field 0: runs to the end of what holds it.
inline std::string box_to_end(const std::string& type, const std::string& payload) {
  return be32(0) + type + payload;
}

inline std::string mvhd(int version, uint32_t timescale, uint64_t duration) {
  if (version == 0) return box("mvhd", be32(0) + be32(0) + be32(0) + be32(timescale) + be32(static_cast<uint32_t>(duration)) + std::string(80, '\0'));
  return box("mvhd", be32(0x01000000) + be64(0) + be64(0) + be32(timescale) + be64(duration) + std::string(80, '\0'));
}

inline std::string hdlr(const std::string& handler) {
  return box("hdlr", be32(0) + be32(0) + handler + std::string(12, '\0') + "name");
}

inline std::string mdhd(int version, uint32_t timescale) {
  if (version == 0) return box("mdhd", be32(0) + be32(0) + be32(0) + be32(timescale) + be32(1000) + be32(0));
  return box("mdhd", be32(0x01000000) + be64(0) + be64(0) + be32(timescale) + be64(1000) + be32(0));
}

struct Edit {
  uint64_t duration;
  int64_t media_time;
};

// An edit list; `count` overrides the entry count it claims.
inline std::string elst(int version, const std::vector<Edit>& edits, int64_t count = -1) {
  std::string p = be32(version == 1 ? 0x01000000 : 0) + be32(static_cast<uint32_t>(count < 0 ? edits.size() : count));
  for (const auto& e : edits) {
    if (version == 1) {
      p += be64(e.duration) + be64(static_cast<uint64_t>(e.media_time)) + be32(0x00010000);
    } else {
      p += be32(static_cast<uint32_t>(e.duration)) + be32(static_cast<uint32_t>(e.media_time)) + be32(0x00010000);
    }
  }
  return box("elst", p);
}

// A track of the given handler, with an mdhd and optionally an edit list.
inline std::string trak(const std::string& handler, uint32_t timescale = 48000, const std::string& edit_list = "") {
  std::string t = box("tkhd", std::string(84, '\0'));
  if (!edit_list.empty()) t += box("edts", edit_list);
  t += box("mdia", mdhd(0, timescale) + hdlr(handler) + box("minf", ""));
  return box("trak", t);
}

inline std::string ftyp() { return box("ftyp", "isom" + be32(512) + "isomiso2mp41"); }

}  // namespace sonivera::testing
