// Renders one exported track that is not a byte copy: the frames of a
// recording's source, denoised and then scaled by the track's gain on
// request, written as a complete 16-bit WAV, FLAC or MP3 file with the
// track's tags. The caller owns the output file and its temporary name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_source.h"
#include "audio/denoise.h"
#include "audio/export_track.h"
#include "audio/output_file.h"
#include "core/error.h"
#include "core/export_settings.h"

namespace sonivera {

struct Scan;

namespace encoding_messages {
inline constexpr std::string_view kOriginal = "Original is copied, not encoded";
}  // namespace encoding_messages

// The inner source's samples times a fixed factor, not clipped. Borrows the
// inner source for its whole life.
class GainSource final : public AudioSource {
 public:
  GainSource(AudioSource& inner, double gain_db);

  uint16_t channels() const override { return inner_.channels(); }
  uint32_t sample_rate() const override { return inner_.sample_rate(); }
  Status seek(uint64_t frame) override { return inner_.seek(frame); }
  Result<bool> read(std::vector<float>& buffer) override;

  float gain() const { return gain_; }

 private:
  AudioSource& inner_;
  float gain_;
};

// The comments of a FLAC track: title, album, number and total, then the
// ReplayGain pairs, each "KEY=value".
std::vector<std::string> flac_comments(const ExportTrack& track);

// The sample width of a PCM recording from its scan; none for every other
// kind of bit rate.
std::optional<uint32_t> pcm_bits_of(const Scan& scan);

// Bits per sample of a FLAC track: 24 for PCM recordings deeper than 16
// bits, else 16.
unsigned flac_bits(std::optional<uint32_t> pcm_bits);

// Encodes the frames [start, end) of `source` in `profile` into `sink`.
// `pcm_bits` is the recording's PCM width (none when it is not PCM);
// `noise_print` may be null; denoising happens only with a print and a level
// other than off, and comes before the gain.
Status encode_track(const Profile& profile, AudioSource& source, uint64_t start, uint64_t end,
                    std::optional<uint32_t> pcm_bits, double gain_db, const NoisePrint* noise_print,
                    std::optional<DenoiseLevel> denoise, const ExportTrack& track, ByteSink& sink);

}  // namespace sonivera
