/*
 * Serialises a track's metadata into an in-memory ID3v2.3 tag. Frames are appended to one byte
 * vector first, because the tag header in front of them has to state their total length. Text
 * fields become UTF-16 frames and ReplayGain pairs become single-byte TXXX frames, and both go
 * through the same frame header writer. No state is kept between calls.
 */
#include "audio/export_track.h"

#include <cassert>

#include "core/byte_order.h"
#include "core/decimal_text.h"
#include "core/text.h"

namespace sonivera {
namespace {

std::string gain_text(double db) {
  const std::string text = fixed_decimal(db, 2);
  return (text.front() == '-' ? "" : "+") + text + " dB";
}

std::string peak_text(double peak) { return fixed_decimal(peak, 6); }

void put_u32_be(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// `body` excludes these ten header bytes. Version 2.3 stores a frame's size as a plain big-endian
// 32-bit number, unlike the sync-safe size of the whole tag; the two zero bytes are the frame
// flags.
void put_frame_header(std::vector<uint8_t>& out, std::string_view id, size_t body) {
  assert(id.size() == 4);
  out.insert(out.end(), id.begin(), id.end());
  put_u32_be(out, static_cast<uint32_t>(body));
  out.push_back(0);
  out.push_back(0);
}

void txxx_frame(std::vector<uint8_t>& out, std::string_view key, std::string_view value) {
  // The two extra bytes are the encoding byte and the zero that ends the key.
  put_frame_header(out, "TXXX", 1 + key.size() + 1 + value.size());
  out.push_back(0x00);  // ISO-8859-1; the keys and values are ASCII
  out.insert(out.end(), key.begin(), key.end());
  out.push_back(0);
  out.insert(out.end(), value.begin(), value.end());
}

}  // namespace

TagPairs replaygain_tags(const ReplayGain& gain) {
  TagPairs pairs;
  pairs.emplace_back("REPLAYGAIN_TRACK_GAIN", gain_text(gain.track_gain_db));
  pairs.emplace_back("REPLAYGAIN_TRACK_PEAK", peak_text(gain.track_peak));
  if (gain.album) {
    pairs.emplace_back("REPLAYGAIN_ALBUM_GAIN", gain_text(gain.album->gain_db));
    pairs.emplace_back("REPLAYGAIN_ALBUM_PEAK", peak_text(gain.album->peak));
  }
  return pairs;
}

void id3_text_frame(std::vector<uint8_t>& out, std::string_view id, std::string_view text) {
  if (text.empty()) return;
  std::vector<uint8_t> body{0x01, 0xFF, 0xFE};  // UTF-16 with a little-endian byte-order mark
  for (char32_t cp : to_utf32(text)) {
    if (cp > 0xFFFF) {
      // Above the 16-bit range a surrogate pair is needed: U+1F600 leaves 0xF600, giving 0xD83D
      // then 0xDE00.
      cp -= 0x10000;
      put_le16(body, static_cast<uint16_t>(0xD800 + (cp >> 10)));
      put_le16(body, static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      put_le16(body, static_cast<uint16_t>(cp));
    }
  }
  put_frame_header(out, id, body.size());
  out.insert(out.end(), body.begin(), body.end());
}

std::vector<uint8_t> id3v2_tag(const ExportTrack& track) {
  std::vector<uint8_t> frames;
  id3_text_frame(frames, "TIT2", track.title);
  id3_text_frame(frames, "TALB", track.album);
  if (track.number != 0)
    id3_text_frame(frames, "TRCK", std::to_string(track.number) + "/" + std::to_string(track.total));
  if (track.replay_gain)
    for (const auto& [key, value] : replaygain_tags(*track.replay_gain)) txxx_frame(frames, key, value);

  std::vector<uint8_t> tag{'I', 'D', '3', 0x03, 0x00, 0x00};
  // The tag's size is sync-safe: four groups of 7 bits, most significant first.
  const size_t size = frames.size();
  // 300 bytes of frames give 0, 0, 2, 44, since 2 × 128 + 44 = 300; the ten-byte tag header is not
  // counted.
  for (int shift = 21; shift >= 0; shift -= 7) tag.push_back(static_cast<uint8_t>((size >> shift) & 0x7F));
  tag.insert(tag.end(), frames.begin(), frames.end());
  return tag;
}

}  // namespace sonivera
