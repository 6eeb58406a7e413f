// One recording's analysis, made by a single decoding pass: the facts of the
// source, the MP3 frame index of an MP3, the waveform peak pyramid and the
// 50 ms levels. Made once (behind the scan cache), then shared read-only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio/audio_source.h"
#include "audio/peaks.h"
#include "core/error.h"

namespace sonivera {

struct Mp3Index;

// Kinds of bit rate; the variant index is part of the scan cache format.
namespace bitrate {
struct Cbr {
  uint32_t kbps = 0;
  bool operator==(const Cbr&) const = default;
};
struct Vbr {
  uint32_t min = 0, avg = 0, max = 0;
  bool operator==(const Vbr&) const = default;
};
struct Pcm {
  uint32_t bits = 0, kbps = 0;
  bool operator==(const Pcm&) const = default;
};
struct Unknown {
  bool operator==(const Unknown&) const = default;
};
// Estimated from the compressed bytes read.
struct Approx {
  uint32_t kbps = 0;
  bool operator==(const Approx&) const = default;
};
// The placeholder of a video without a sound track.
struct NoAudio {
  bool operator==(const NoAudio&) const = default;
};
}  // namespace bitrate

using Bitrate =
    std::variant<bitrate::Cbr, bitrate::Vbr, bitrate::Pcm, bitrate::Unknown, bitrate::Approx, bitrate::NoAudio>;

struct SourceInfo {
  std::string codec;  // "MP3", "PCM 16-bit", the decoder's short name, or "No sound"
  uint32_t sample_rate = 0;
  uint16_t channels = 1;
  uint64_t frames = 0;  // frames actually decoded
  uint64_t bytes = 0;   // size of the file
  Bitrate bitrate = bitrate::Unknown{};
  bool no_sound = false;
  bool operator==(const SourceInfo&) const = default;
};

struct Scan {
  SourceInfo info;
  std::shared_ptr<const Mp3Index> mp3;  // exactly for files with the extension "mp3"
  PeakPyramid peaks;
  Loudness loudness;
  // The decoder rejected data after the first frame, so the scan stops
  // there and is shorter than the file. Never stored: such a scan is not
  // cached, and the next one tries again.
  bool ended_early = false;
  // Compares the MP3 index by value.
  bool operator==(const Scan& other) const;
};

// Decodes the recording once into its Scan, reporting progress from 0.02 on
// in steps of at least 0.01. Data the decoder rejects after the first frame
// only shortens the scan (ended_early); a failure of the system (a read
// error of a flaky disk) fails it, with the path.
Result<Scan> scan_file(const std::filesystem::path& path, const ProgressFn& progress, const CancelCheck& cancel = {});

// The steps of the pass below, open for callers that hold their own decoder.

// Facts of the decoded track that the pass needs.
struct ScanTrack {
  uint16_t channels = 1;
  uint32_t sample_rate = 0;
  uint64_t progress_total = 0;  // frames expected; 0 reports no progress
};

struct DecodedPass {
  PeakPyramid peaks;
  Loudness loudness;
  uint64_t frames = 0;
  bool ended_early = false;  // an error that was not the system's ended it
};

// A pass's progress: kScanProgressStart once the decoding begins, then the
// share of `total` frames decoded, rescaled to reach 1, whenever it has
// risen by at least 0.01 (so the first call always reports).
inline constexpr float kScanProgressStart = 0.02f;
class ScanProgress {
 public:
  ScanProgress(ProgressFn report, uint64_t total) : report_(std::move(report)), total_(total) {}
  void decoded(uint64_t frames);

 private:
  ProgressFn report_;
  uint64_t total_;  // 0 reports nothing
  float last_ = 0;
};

// Appends the next chunk of interleaved samples; false at the end.
using NextChunk = std::function<Result<bool>(std::vector<float>&)>;

// Pulls chunks to the end. An error before the first frame, or one of the
// system (Error::os_code() != 0) at any point, is the pass's error; any
// other later one ends the pass early with what was decoded.
Result<DecodedPass> scan_chunks(const ScanTrack& track, const NextChunk& next, const ProgressFn& progress,
                                const CancelCheck& cancel = {});

// What the decoder told of a track that is not an MP3 with an index.
struct CodecFacts {
  std::string name;       // the library's short codec name, may be empty
  uint32_t pcm_bits = 0;  // sample width, 0 when not reported
};

// The codec text and bit rate of a scanned source (MP3 index first, then
// PCM width, then an estimate from the packet bytes).
std::pair<std::string, Bitrate> describe_codec(const Mp3Index* mp3, const CodecFacts& codec, uint32_t sample_rate,
                                               uint16_t channels, uint64_t frames, uint64_t packet_bytes);

// The Scan of a video without a sound track of `seconds`: silence at 48 kHz.
Scan no_sound_scan(double seconds, uint64_t file_bytes);

// The first steps of every pass over a recording: the file's size, then
// either the placeholder of a video without a sound track (nothing is
// decoded) or, for a file named ".mp3", its MP3 index.
struct ScanStart {
  uint64_t bytes = 0;
  std::optional<Scan> no_sound;
  std::shared_ptr<const Mp3Index> mp3;
};
Result<ScanStart> begin_scan(const std::filesystem::path& path);

// The Scan of a pass over the track.
Scan scan_of(const ScanStart& start, const ScanTrack& track, const CodecFacts& codec, uint64_t packet_bytes,
             DecodedPass pass);

// A failure of the system names the file; the decoder's errors speak of the
// data and stand alone.
Error reading_error(Error e, const std::filesystem::path& path);

}  // namespace sonivera
