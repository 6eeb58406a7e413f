// Byte builders for ISO base media boxes (MP4, MOV): plain and 64-bit sized
// boxes, the few full boxes the box reader looks at, and a sound track's
// sample tables, whose counts a test may make claim more than they hold.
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

inline std::string be16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }

// A full box: version and 24-bit flags before the payload.
inline std::string full_box(const std::string& type, uint8_t version, uint32_t flags, const std::string& payload) {
  return box(type, be32(static_cast<uint32_t>(version) << 24 | (flags & 0xFFFFFF)) + payload);
}

// A table box that claims `count` entries and holds `entries`.
inline std::string table(const std::string& type, uint32_t count, const std::string& entries = "") {
  return full_box(type, 0, 0, be32(count) + entries);
}

// An MPEG-4 descriptor; `length` overrides the length it claims.
inline std::string descriptor(uint8_t tag, const std::string& body, int64_t length = -1) {
  const auto n = static_cast<uint32_t>(length < 0 ? body.size() : length);
  std::string len = {static_cast<char>(0x80 | ((n >> 21) & 0x7F)), static_cast<char>(0x80 | ((n >> 14) & 0x7F)),
                     static_cast<char>(0x80 | ((n >> 7) & 0x7F)), static_cast<char>(n & 0x7F)};
  return std::string(1, static_cast<char>(tag)) + len + body;
}

// A sound sample description (stereo, 16-bit, 44.1 kHz) of `format`,
// followed by `extensions`.
inline std::string sound_entry(const std::string& format, const std::string& extensions = "") {
  return box(format, std::string(6, '\0') + be16(1) + std::string(8, '\0') + be16(2) + be16(16) + std::string(4, '\0') +
                         be32(44100u << 16) + extensions);
}

// An AAC sample description whose decoder configuration claims
// `config_length` bytes (its real length, 2, by default).
inline std::string mp4a(int64_t config_length = -1) {
  const std::string config = descriptor(5, "\x12\x10", config_length);
  const std::string decoder = descriptor(4, std::string("\x40\x15", 2) + std::string(11, '\0') + config);
  return sound_entry("mp4a", full_box("esds", 0, 0, descriptor(3, be16(1) + std::string(1, '\0') + decoder)));
}

// A sample description table of the given descriptions.
inline std::string stsd(const std::string& descriptions, uint32_t count = 1) {
  return table("stsd", count, descriptions);
}

// A track of the given handler whose sample table holds `tables`.
inline std::string media_trak(const std::string& handler, const std::string& tables, uint32_t timescale = 44100) {
  return box("trak", box("tkhd", std::string(84, '\0')) +
                         box("mdia", mdhd(0, timescale) + hdlr(handler) + box("minf", box("stbl", tables))));
}

// The tables of `samples` AAC frames of `size` bytes in one chunk at
// `offset`, with `description` and any `extra` tables.
inline std::string sound_tables(uint32_t samples, uint32_t size, uint32_t offset,
                                const std::string& description = mp4a()) {
  return stsd(description) + table("stts", 1, be32(samples) + be32(1024)) +
         table("stsc", 1, be32(1) + be32(samples) + be32(1)) + full_box("stsz", 0, 0, be32(size) + be32(samples)) +
         table("stco", 1, be32(offset));
}

}  // namespace sonivera::testing
