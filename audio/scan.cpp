#include "audio/scan.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/saturate.h"
#if __has_include("audio/mp3_index.h")  // until the index lands on this branch
#include "audio/mp3_index.h"
#define SONIVERA_HAVE_MP3_INDEX 1
#endif

namespace sonivera {
namespace {

constexpr const char* kMp3Codec = "MP3";
constexpr const char* kUnknownCodec = "Unknown codec";
constexpr const char* kNoSoundCodec = "No sound";

constexpr size_t kChunkSamples = 8192;
constexpr float kProgressStart = 0.02f;

#ifdef SONIVERA_HAVE_MP3_INDEX
std::pair<std::string, Bitrate> describe_mp3(const Mp3Index& mp3) {
  if (mp3.min_kbps == mp3.max_kbps) return {kMp3Codec, bitrate::Cbr{mp3.avg_kbps}};
  return {kMp3Codec, bitrate::Vbr{mp3.min_kbps, mp3.avg_kbps, mp3.max_kbps}};
}
#endif

}  // namespace

#ifdef SONIVERA_HAVE_MP3_INDEX
bool Scan::operator==(const Scan& other) const {
  bool same_index = mp3 == other.mp3 || (mp3 && other.mp3 && *mp3 == *other.mp3);
  return info == other.info && same_index && peaks == other.peaks && loudness == other.loudness;
}
#endif

Result<DecodedPass> scan_chunks(const ScanTrack& track, const NextChunk& next, const ProgressFn& progress) {
  const uint16_t channels = track.channels > 0 ? track.channels : 1;
  ScanAccumulator acc(channels, level_hop(track.sample_rate));
  std::vector<float> chunk;
  chunk.reserve(kChunkSamples);
  uint64_t decoded = 0;
  float last_reported = 0;
  while (true) {
    chunk.clear();
    auto more = next(chunk);
    if (!more) {
      if (decoded == 0) return std::move(more).error();
      break;  // a damaged tail only shortens the scan
    }
    if (!*more) break;
    acc.push(chunk);
    decoded += chunk.size() / channels;
    if (track.progress_total != 0) {
      float done = std::min(static_cast<float>(decoded) / static_cast<float>(track.progress_total), 1.0f);
      float p = done * (1.0f - kProgressStart) + kProgressStart;
      if (p - last_reported >= 0.01f) {
        last_reported = p;
        if (progress) progress(p);
      }
    }
  }
  auto [peaks, loudness] = std::move(acc).finish();
  return DecodedPass{std::move(peaks), std::move(loudness), decoded};
}

std::pair<std::string, Bitrate> describe_codec(const Mp3Index* mp3, const CodecFacts& codec, uint32_t sample_rate,
                                               uint16_t channels, uint64_t frames, uint64_t packet_bytes) {
#ifdef SONIVERA_HAVE_MP3_INDEX
  if (mp3) return describe_mp3(*mp3);
#else
  (void)mp3;
#endif
  if (codec.pcm_bits > 0) {
    // The product wraps in 32 bits, as the stored figure always has.
    uint32_t kbps = sample_rate * static_cast<uint32_t>(channels) * codec.pcm_bits / 1000;
    return {"PCM " + std::to_string(codec.pcm_bits) + "-bit", bitrate::Pcm{codec.pcm_bits, kbps}};
  }
  std::string name = codec.name.empty() ? kUnknownCodec : codec.name;
  double seconds = static_cast<double>(frames) / static_cast<double>(sample_rate);
  if (seconds > 0) {
    uint32_t kbps = saturate_cast<uint32_t>(std::round(static_cast<double>(packet_bytes) * 8.0 / 1000.0 / seconds));
    if (kbps >= 1) return {name, bitrate::Approx{kbps}};
  }
  return {name, bitrate::Unknown{}};
}

Scan no_sound_scan(double seconds, uint64_t file_bytes) {
  Scan scan;
  scan.info.codec = kNoSoundCodec;
  scan.info.sample_rate = SilentSource::kRate;
  scan.info.channels = 1;
  scan.info.frames = saturate_cast<uint64_t>(std::round(seconds * SilentSource::kRate));
  scan.info.bytes = file_bytes;
  scan.info.bitrate = bitrate::NoAudio{};
  scan.info.no_sound = true;
  scan.loudness.hop = level_hop(SilentSource::kRate);
  return scan;
}

}  // namespace sonivera
