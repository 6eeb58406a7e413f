// Writes the files of an export, one per track: a byte copy of a WAV's data
// range, a frame-exact copy of an MP3's frames (with a new Xing/Info frame
// whose LAME tag makes gapless decoders play exactly the track), or a
// re-encoding. Every file is written as "<name>.part" and renamed when
// complete, so no failure leaves a partial file under a track's name.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "audio/denoise.h"
#include "audio/export_track.h"
#include "audio/mp3_index.h"
#include "core/error.h"
#include "core/export_settings.h"

namespace sonivera {

struct Scan;

namespace export_messages {
inline constexpr std::string_view kNotCopyable = "the audio of this file can't be copied as is; pick another format";
inline constexpr std::string_view kEmptyTrack = "empty track";
inline constexpr std::string_view kTrackTooLarge = "track is larger than 4 GB, which WAV can't hold";
inline constexpr std::string_view kUnexpectedHeader = "unexpected MP3 header";
inline constexpr std::string_view kNoBitrate = "no MP3 bitrate is large enough";
inline constexpr std::string_view kReadingWav = "reading the WAV structure";
inline constexpr std::string_view kBadFrameHeader = "bad frame header in index";
}  // namespace export_messages

// Whether the profile Original can keep the recording's own bytes: an MP3
// with its index, or a PCM WAV.
bool can_copy_original(const std::filesystem::path& source, const Scan& scan);

// Writes every track in order, calling `on_track_done` with the count of
// tracks finished after each is in place, and `progress` with the share of
// all the tracks' frames written, inside a track too. Tracks finished before
// a failure stay. The noise print (may be null) and level apply to
// re-encoded tracks. The cancel check is asked between chunks; when it says
// stop, the track being written is removed and the call returns
// Error::cancelled().
//
//   export_track(source, scan, tracks, profile, print, level,
//                [&](uint64_t n) { /* n tracks are in place */ },
//                [&](float f) { /* share written */ },
//                [&] { return stop_flag.load(); });
Status export_track(const std::filesystem::path& source, const Scan& scan, std::span<const ExportTrack> tracks,
                    const Profile& profile, const NoisePrint* noise_print, std::optional<DenoiseLevel> denoise,
                    const std::function<void(uint64_t)>& on_track_done, const ProgressFn& progress = {},
                    const CancelCheck& cancel = {});

// The header of a frame made by the copy (the Xing/Info frame, the reservoir
// frame): the first copied frame's header without CRC or padding, at the
// lowest bit rate whose frame holds `payload` bytes after the side
// information.
struct InfoFrameHeader {
  std::array<uint8_t, 4> header{};
  uint64_t frame_len = 0;
  uint32_t side_info = 0;
  bool operator==(const InfoFrameHeader&) const = default;
};

Result<InfoFrameHeader> info_frame_header(std::span<const uint8_t> header, uint64_t payload);

// Bytes of the LAME tag after the side information, up to its tag CRC.
inline constexpr uint64_t kInfoPayload = 156;

// Which frames an MP3 copy takes and what its LAME tag declares, in the
// source's frame positions.
struct Mp3CopyPlan {
  uint64_t first = 0;      // first copied frame, two granules before the one holding the start
  bool reservoir = false;  // a frame of bit-reservoir bytes goes in front
  uint64_t end = 0;        // frame after the last copied one
  uint64_t frames = 0;     // audio frames of the output, the reservoir frame included
  uint32_t delay = 0;      // encoder delay of the LAME tag, at most 4095
  uint32_t padding = 0;    // encoder padding of the LAME tag, at most 4095
  bool operator==(const Mp3CopyPlan&) const = default;
};

// None when the track holds no sample of the index's frames.
std::optional<Mp3CopyPlan> plan_mp3_copy(uint64_t indexed_frames, uint32_t samples_per_frame, uint64_t start,
                                         uint64_t end);

// The Xing/Info frame of a copy: `offsets` of the frames after it, counted
// from its end; `after_bytes` and `music_crc` (CRC-16 of those bytes) of
// everything after it.
std::vector<uint8_t> info_frame(const InfoFrameHeader& header, bool constant_bitrate, std::span<const uint64_t> offsets,
                                uint64_t after_bytes, uint16_t music_crc, uint32_t delay, uint32_t padding);

// CRC-16/ARC (reflected polynomial 0xA001, initial 0), the LAME tag's CRC,
// continued from `crc`.
uint16_t crc16_arc(std::span<const uint8_t> bytes, uint16_t crc = 0);

}  // namespace sonivera
