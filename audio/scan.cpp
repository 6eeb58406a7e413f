/*
 * Turns a recording into its Scan. begin_scan() takes the file size and settles which way to go: a
 * silent video gets a placeholder at once, an MP3 is decoded through its index, and other files go
 * through the general decoder. Both decoding ways feed scan_chunks(), which pulls chunks through a
 * callback and gathers peaks and levels, and scan_of() then joins that pass with the facts of the
 * file.
 */
#include "audio/scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "audio/decoder_source.h"
#include "audio/indexed_mp3_source.h"
#include "audio/mp3_index.h"
#include "audio/mp4_boxes.h"
#include "core/recording_files.h"
#include "core/saturate.h"

namespace sonivera {
namespace {

constexpr const char* kMp3Codec = "MP3";
constexpr const char* kUnknownCodec = "Unknown codec";
constexpr const char* kNoSoundCodec = "No sound";

constexpr size_t kChunkSamples = 8192;

std::pair<std::string, Bitrate> describe_mp3(const Mp3Index& mp3) {
  if (mp3.min_kbps == mp3.max_kbps) return {kMp3Codec, bitrate::Cbr{mp3.avg_kbps}};
  return {kMp3Codec, bitrate::Vbr{mp3.min_kbps, mp3.avg_kbps, mp3.max_kbps}};
}

}  // namespace

void ScanProgress::decoded(uint64_t frames) {
  if (total_ == 0) return;
  // The clamp holds progress at 1 when more frames arrive than were expected. With 500 of 1000
  // frames, done is 0.5 and p is 0.5 * 0.98 + 0.02 = 0.51.
  float done = std::min(static_cast<float>(frames) / static_cast<float>(total_), 1.0f);
  float p = done * (1.0f - kScanProgressStart) + kScanProgressStart;
  // The last value reported can stay just below 1, since a final rise of less than 0.01 is
  // withheld.
  if (p - last_ >= 0.01f) {
    last_ = p;
    if (report_) report_(p);
  }
}

bool Scan::operator==(const Scan& other) const {
  // Equal pointers cover two absent indexes and a shared one; the contents are compared only when
  // both exist.
  bool same_index = mp3 == other.mp3 || (mp3 && other.mp3 && *mp3 == *other.mp3);
  return info == other.info && same_index && peaks == other.peaks && loudness == other.loudness &&
         ended_early == other.ended_early;
}

Result<DecodedPass> scan_chunks(const ScanTrack& track, const NextChunk& next, const ProgressFn& progress,
                                const CancelCheck& cancel) {
  // A track reporting 0 channels is treated as mono, which also keeps the frame count below from
  // dividing by zero.
  const uint16_t channels = track.channels > 0 ? track.channels : 1;
  ScanAccumulator acc(channels, level_hop(track.sample_rate));
  std::vector<float> chunk;
  chunk.reserve(kChunkSamples);
  uint64_t decoded = 0;
  bool ended_early = false;
  ScanProgress reporter(progress, track.progress_total);
  while (true) {
    // Cancelling is noticed between chunks, and what was decoded so far is discarded.
    if (stop_requested(cancel)) return Error::cancelled();
    chunk.clear();
    auto more = next(chunk);
    if (!more) {
      // Samples the failing call may have appended are dropped, because a chunk is pushed only
      // after a successful call.
      if (decoded == 0 || more.error().os_code() != 0) return std::move(more).error();
      ended_early = true;  // a damaged tail only shortens the scan
      break;
    }
    if (!*more) break;
    acc.push(chunk);
    // The chunk counts samples of all channels: 8192 samples in stereo are 4096 frames.
    decoded += chunk.size() / channels;
    reporter.decoded(decoded);
  }
  auto [peaks, loudness] = std::move(acc).finish();
  return DecodedPass{std::move(peaks), std::move(loudness), decoded, ended_early};
}

std::pair<std::string, Bitrate> describe_codec(const Mp3Index* mp3, const CodecFacts& codec, uint32_t sample_rate,
                                               uint16_t channels, uint64_t frames, uint64_t packet_bytes) {
  if (mp3) return describe_mp3(*mp3);
  // For example, 44100 Hz in stereo at 16 bits gives 1411 kbps, the fraction being cut off.
  if (codec.pcm_bits > 0) {
    // The product wraps in 32 bits, as the stored figure always has.
    uint32_t kbps = sample_rate * static_cast<uint32_t>(channels) * codec.pcm_bits / 1000;
    return {"PCM " + std::to_string(codec.pcm_bits) + "-bit", bitrate::Pcm{codec.pcm_bits, kbps}};
  }
  std::string name = codec.name.empty() ? kUnknownCodec : codec.name;
  double seconds = static_cast<double>(frames) / static_cast<double>(sample_rate);
  // A sample rate of 0 needs no check of its own: the floating-point division gives NaN, which
  // fails this test, or infinity, which makes the rate 0, so both end as Unknown. Otherwise
  // 2,400,000 bytes over 120 seconds give 160 kbps.
  if (seconds > 0) {
    uint32_t kbps = saturate_cast<uint32_t>(std::round(static_cast<double>(packet_bytes) * 8.0 / 1000.0 / seconds));
    if (kbps >= 1) return {name, bitrate::Approx{kbps}};
  }
  return {name, bitrate::Unknown{}};
}

Error reading_error(Error e, const std::filesystem::path& path) {
  if (e.os_code() == 0) return e;
  return std::move(e).context("reading " + path_text(path));
}

Result<ScanStart> begin_scan(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Error::last_os();
  ScanStart start;
  start.bytes = static_cast<uint64_t>(st.st_size);
  // The size has to be known by now, since the placeholder carries it. Returning here also means
  // that a silent video never gets an MP3 index.
  if (auto seconds = silent_video_duration(path)) {
    start.no_sound = no_sound_scan(*seconds, start.bytes);
    return start;
  }
  if (is_mp3_path(path)) {
    auto index = build_mp3_index(path);
    if (!index) return reading_error(std::move(index).error(), path);
    start.mp3 = std::make_shared<const Mp3Index>(std::move(*index));
  }
  return start;
}

Scan scan_of(const ScanStart& start, const ScanTrack& track, const CodecFacts& codec, uint64_t packet_bytes,
             DecodedPass pass) {
  auto [text, rate] =
      describe_codec(start.mp3.get(), codec, track.sample_rate, track.channels, pass.frames, packet_bytes);
  Scan scan;
  // The frame count is what the pass decoded, not the expected total, so after an early end it
  // matches the shortened peaks and levels.
  scan.info = {std::move(text), track.sample_rate, track.channels, pass.frames, start.bytes, rate, false};
  scan.mp3 = start.mp3;
  scan.peaks = std::move(pass.peaks);
  scan.loudness = std::move(pass.loudness);
  scan.ended_early = pass.ended_early;
  return scan;
}

Result<Scan> scan_file(const std::filesystem::path& path, const ProgressFn& progress, const CancelCheck& cancel) {
  auto start = begin_scan(path);
  if (!start) return std::move(start).error();
  if (start->no_sound) return std::move(*start->no_sound);
  // Reported only after the index is built, and not at all for a silent video.
  if (progress) progress(kScanProgressStart);

  if (const auto& mp3 = start->mp3) {
    // Decoded through the index, like the player and the export: a frame the
    // decoder rejects still counts, so all of them number frames alike.
    IndexedMp3Source source(path, mp3);
    if (auto opened = source.seek(0); !opened) return reading_error(std::move(opened).error(), path);
    // The expected total serves progress alone: 1000 indexed frames of 1152 samples make
    // 1,152,000.
    ScanTrack track{source.channels(), source.sample_rate(),
                    saturating_mul(mp3->offsets.size(), mp3->samples_per_frame)};
    auto pass = scan_chunks(track, [&](std::vector<float>& buf) { return source.read(buf); }, progress, cancel);
    if (!pass) return reading_error(std::move(pass).error(), path);
    // Empty codec facts and 0 packet bytes do no harm here, because describe_codec() answers from
    // the index before looking at them.
    return scan_of(*start, track, {}, 0, std::move(*pass));
  }

  auto state = probe_file(path);
  if (!state) return std::move(state).error();
  const TrackFacts& facts = state->track();
  // An unknown length becomes 0, so progress stays at its starting value for the whole pass.
  ScanTrack track{facts.channels, facts.sample_rate, facts.frames.value_or(0)};
  auto pass = scan_chunks(track, [&](std::vector<float>& buf) { return decode_next(*state, buf); }, progress, cancel);
  if (!pass) return reading_error(std::move(pass).error(), path);
  // The packet bytes are asked for after the pass, when the decoding has gone through the packets.
  return scan_of(*start, track, {facts.codec, facts.pcm_bits}, state->packet_bytes(), std::move(*pass));
}

// The length comes from the duration alone: 2.5 seconds at 48 kHz are 120,000 frames. Peaks and
// levels stay empty, with just the hop filled in.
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
