// Decoding through FFmpeg: the steps the scan pass and the WAV conversion use
// directly (probe, choose the track, decode the next chunk) and
// `DecoderSource`, the AudioSource over any file the library opens. Output is
// never trimmed: encoder delay, decoder delay and padding stay in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/audio_source.h"
#include "audio/input_file.h"  // open_file, also used for the byte copy
#include "core/error.h"

namespace sonivera {

// A container's time base: timestamp t is t × num ÷ den seconds.
struct TimeBase {
  uint32_t num = 0;
  uint32_t den = 0;
  bool operator==(const TimeBase&) const = default;
};

// The chosen track as its container and decoder declare it.
struct TrackFacts {
  std::string codec;  // the library's short codec name ("mp3", "flac", "pcm_s16le")
  uint32_t sample_rate = 0;
  uint16_t channels = 1;             // never 0
  std::optional<uint64_t> frames;    // length declared by the container, if any
  uint32_t pcm_bits = 0;             // sample width of uncompressed PCM, else 0
  std::optional<TimeBase> time_base;
  bool operator==(const TrackFacts&) const = default;
};

// A container opened and probed, before its track is chosen.
class FormatReader {
 public:
  struct Impl;
  explicit FormatReader(std::unique_ptr<Impl> impl);
  FormatReader(FormatReader&&) noexcept;
  FormatReader& operator=(FormatReader&&) noexcept;
  ~FormatReader();

  Impl& impl() { return *impl_; }
  std::unique_ptr<Impl> take() &&;

 private:
  std::unique_ptr<Impl> impl_;
};

// The decoding of one track of one file: the container reader (or a packet
// feed), the decoder, and the frames still to drop after a seek.
class DecodeState {
 public:
  struct Impl;
  explicit DecodeState(std::unique_ptr<Impl> impl);
  DecodeState(DecodeState&&) noexcept;
  DecodeState& operator=(DecodeState&&) noexcept;
  ~DecodeState();

  const TrackFacts& track() const;
  // Identifier of the chosen track in its container.
  uint32_t track_id() const;
  // Frames of decoded output still to drop before anything is delivered.
  uint64_t skip() const;
  void set_skip(uint64_t frames);
  // Bytes of the chosen track's packets handed to the decoder so far.
  uint64_t packet_bytes() const;
  // Where the chunk the last decode_next appended begins by the container's
  // timestamps; none without them (a packet feed has none).
  std::optional<uint64_t> chunk_start() const;

  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Packets handed over one by one for a stream whose frames are known already
// (an indexed MP3): no container is read.
class PacketFeed {
 public:
  virtual ~PacketFeed() = default;
  // Replaces `packet` with the next packet's bytes; false at the end.
  virtual Result<bool> next(std::vector<uint8_t>& packet) = 0;
};

struct FeedFormat {
  std::string decoder;  // the library's decoder name, e.g. "mp3float"
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
  // Frames one packet decodes to. A damaged packet yields this many frames of
  // silence, so that every later position stays where the feed's index says.
  uint32_t frames_per_packet = 0;
};

// Opens and probes a file (the extension is a hint), without choosing a track.
Result<FormatReader> probe_format(const std::filesystem::path& path);
// Chooses the first track with a real codec and a known sample rate and makes
// its decoder.
Result<DecodeState> open_track(FormatReader reader);
// probe_format, then open_track.
Result<DecodeState> probe_file(const std::filesystem::path& path);
// A decoder fed by `feed` instead of a container.
Result<DecodeState> open_feed(std::unique_ptr<PacketFeed> feed, const FeedFormat& format);

// Appends the next chunk (one decoded packet, interleaved, in the track's
// channel count) to `buffer`. False at the end, which repeats. A damaged
// packet from a container is dropped without output.
Result<bool> decode_next(DecodeState& state, std::vector<float>& buffer);

class DecoderSource final : public AudioSource {
 public:
  static Result<DecoderSource> open(const std::filesystem::path& path);
  // A whole file in memory (which must outlive the source), decoded with
  // the gapless trimming its tags declare: the A/B excerpt's MP3 as a
  // player will sound it. Not for seeking.
  static Result<DecoderSource> open_gapless(std::span<const uint8_t> bytes);

  uint16_t channels() const override { return channels_; }
  uint32_t sample_rate() const override { return sample_rate_; }
  // Lands a little before `frame` through the library and drops the frames
  // up to it; exact when the container's timestamps are.
  Status seek(uint64_t frame) override;
  Result<bool> read(std::vector<float>& buffer) override;

  const TrackFacts& track() const { return state_.track(); }
  DecodeState& state() { return state_; }
  // True when a seek lands exactly on its frame whatever came before: PCM
  // in WAV and FLAC in its own container, whose timestamps count frames.
  bool seeks_exactly() const { return exact_; }

 private:
  explicit DecoderSource(DecodeState state);

  DecodeState state_;
  uint16_t channels_;
  uint32_t sample_rate_;
  std::optional<TimeBase> time_base_;
  // Set for compressed WAV data, sought block by block.
  uint64_t block_bytes_ = 0;
  uint64_t block_frames_ = 0;
  bool exact_ = false;
};

}  // namespace sonivera
