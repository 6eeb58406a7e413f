/*
 * Reads the box tree of an MP4 file for two facts: how long a file with picture but no sound
 * lasts, and at which second of its media a sound track's first real edit begins. find_moov loads
 * the moov payload from disk; after that walk and first_child work in memory and hand out views
 * into that buffer, which has to outlive them. A file that cannot be read and one that lacks the
 * box asked for give the same result, no value.
 */
#include "audio/mp4_boxes.h"

#include <algorithm>
#include <cstring>

#include "audio/input_file.h"
#include "core/byte_order.h"

namespace sonivera {
namespace {

using Bytes = std::span<const uint8_t>;

// A moov box beyond this is no real one (an hour-long video's is a few MB);
// refusing it keeps a damaged size from asking for gigabytes.
constexpr uint64_t kMaxMoov = uint64_t{512} << 20;

bool is_type(const uint8_t* p, const char* type) { return std::memcmp(p, type, 4) == 0; }

// Calls f(type, payload) for each box of `bytes` until f returns true or the
// walk meets something it cannot take as a box. Returns whether f did.
template <class F>
bool walk(Bytes bytes, F&& f) {
  uint64_t pos = 0;
  // pos never passes the size, as each box is checked against what remains, so the subtraction
  // cannot wrap.
  while (bytes.size() - pos >= 8) {
    const uint64_t remaining = bytes.size() - pos;
    const uint8_t* p = bytes.data() + pos;
    const uint32_t size32 = get_be32(p);
    uint64_t header = 8;
    uint64_t size = size32;
    // A size of 1 announces a 64-bit size behind the type; 0 means the box runs to the end.
    if (size32 == 1) {
      if (remaining < 16) return false;
      size = get_be64(p + 8);
      header = 16;
    } else if (size32 == 0) {
      size = remaining;
    }
    // Also guarantees progress: an accepted box is at least 8 bytes long.
    if (size < header || size > remaining) return false;
    if (f(p + 4, bytes.subspan(pos + header, size - header))) return true;
    if (size32 == 0) return false;
    pos += size;
  }
  return false;
}

// Looks at direct children only. An empty optional means no such box was found, which differs from
// a box with an empty payload.
std::optional<Bytes> first_child(Bytes bytes, const char* type) {
  std::optional<Bytes> found;
  walk(bytes, [&](const uint8_t* t, Bytes payload) {
    if (!is_type(t, type)) return false;
    found = payload;
    return true;
  });
  return found;
}

// The handler type of a trak payload, when it has one.
std::optional<std::string> track_handler(Bytes trak) {
  auto mdia = first_child(trak, "mdia");
  if (!mdia) return std::nullopt;
  auto hdlr = first_child(*mdia, "hdlr");
  if (!hdlr || hdlr->size() < 12) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(hdlr->data()) + 8, 4);
}

// The sound start of one trak, when it is a sound track with a usable edit.
std::optional<double> track_sound_start(Bytes trak) {
  auto mdia = first_child(trak, "mdia");
  if (!mdia || track_handler(trak) != "soun") return std::nullopt;
  auto mdhd = first_child(*mdia, "mdhd");
  if (!mdhd || mdhd->empty()) return std::nullopt;
  uint32_t timescale;
  // Version 0 has 32-bit times, which puts the timescale at 4 + 4 + 4 = 12; with 64-bit times it
  // is at 4 + 8 + 8 = 20.
  if ((*mdhd)[0] == 0) {
    if (mdhd->size() < 16) return std::nullopt;
    timescale = get_be32(mdhd->data() + 12);
  } else {
    if (mdhd->size() < 24) return std::nullopt;
    timescale = get_be32(mdhd->data() + 20);
  }
  auto edts = first_child(trak, "edts");
  if (!edts) return std::nullopt;
  auto elst = first_child(*edts, "elst");
  if (!elst || elst->size() < 8 || timescale == 0) return std::nullopt;
  const bool wide = (*elst)[0] == 1;
  // Duration, media time and a 4-byte rate: 8 + 8 + 4 or 4 + 4 + 4.
  const uint64_t entry = wide ? 20 : 12;
  const uint64_t count = get_be32(elst->data() + 4);
  // Entries past the payload are passed over; once one starts past it, all
  // later ones do too.
  for (uint64_t i = 0; i < count && 8 + i * entry + entry <= elst->size(); ++i) {
    const uint8_t* e = elst->data() + 8 + i * entry;
    // The 32-bit value is made signed before it is widened, so 0xFFFFFFFF reads as -1, an empty
    // edit, and not as 4294967295.
    const int64_t media_time = wide ? static_cast<int64_t>(get_be64(e + 8)) : static_cast<int32_t>(get_be32(e + 4));
    if (media_time < 0) continue;  // an empty edit
    // The first edit that is not empty decides: 2112 at a timescale of 48000 is 0.044 seconds.
    return static_cast<double>(media_time) / timescale;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<uint8_t>> find_moov(const std::filesystem::path& path) {
  auto file = open_file(path);
  if (!file) return std::nullopt;
  auto size = file->size();
  if (!size) return std::nullopt;
  const uint64_t len = *size;
  uint64_t pos = 0;
  while (len - pos >= 8) {
    uint8_t head[16];
    if (!file->seek(pos) || !file->read_exact({head, 8})) return std::nullopt;
    const uint32_t size32 = get_be32(head);
    uint64_t header = 8;
    uint64_t box = size32;
    if (size32 == 1) {
      // The file already stands at byte 8 of the box, so no seek is needed.
      if (len - pos < 16 || !file->read_exact({head + 8, 8})) return std::nullopt;
      box = get_be64(head + 8);
      header = 16;
    } else if (size32 == 0) {
      box = len - pos;
    }
    if (box < header || box > len - pos) return std::nullopt;
    if (is_type(head + 4, "moov")) {
      if (box - header > kMaxMoov) return std::nullopt;
      std::vector<uint8_t> payload(box - header);
      if (!file->seek(pos + header) || !file->read_exact(payload)) return std::nullopt;
      return payload;
    }
    if (size32 == 0) break;
    pos += box;
  }
  return std::nullopt;
}

std::vector<std::string> handler_types(std::span<const uint8_t> moov) {
  std::vector<std::string> types;
  walk(moov, [&](const uint8_t* type, Bytes payload) {
    if (is_type(type, "trak")) {
      if (auto handler = track_handler(payload)) types.push_back(*handler);
    }
    // false keeps the walk going, so later tracks are visited too; one without a handler adds
    // nothing.
    return false;
  });
  return types;
}

std::optional<double> silent_video_duration(const std::filesystem::path& path) {
  auto moov = find_moov(path);
  if (!moov) return std::nullopt;
  const auto types = handler_types(*moov);
  const auto has = [&](const char* t) { return std::find(types.begin(), types.end(), t) != types.end(); };
  if (!has("vide") || has("soun")) return std::nullopt;
  auto mvhd = first_child(*moov, "mvhd");
  if (!mvhd || mvhd->empty()) return std::nullopt;
  uint64_t timescale, duration;
  // Same layout as in mdhd, with the duration right after the timescale: 90000 at a timescale of
  // 600 is 150 seconds.
  if ((*mvhd)[0] == 0) {
    if (mvhd->size() < 20) return std::nullopt;
    timescale = get_be32(mvhd->data() + 12);
    duration = get_be32(mvhd->data() + 16);
  } else {
    if (mvhd->size() < 32) return std::nullopt;
    timescale = get_be32(mvhd->data() + 20);
    duration = get_be64(mvhd->data() + 24);
  }
  if (timescale == 0 || duration == 0) return std::nullopt;
  return static_cast<double>(duration) / static_cast<double>(timescale);
}

std::optional<double> mp4_sound_start_offset(const std::filesystem::path& path) {
  auto moov = find_moov(path);
  if (!moov) return std::nullopt;
  std::optional<double> start;
  walk(*moov, [&](const uint8_t* type, Bytes payload) {
    if (is_type(type, "trak")) start = track_sound_start(payload);
    // Stops at the first track that gives a value; sound tracks without a usable edit are passed
    // over.
    return start.has_value();
  });
  return start;
}

}  // namespace sonivera
