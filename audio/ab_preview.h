// The A/B excerpt: a frame range of a recording rendered in the export
// format and given back as samples at the recording's own rate and channel
// count, frame for frame aligned with it. MP3 is really encoded and decoded
// again (gapless); the lossless formats are reduced to their bit depth.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "audio/audio_source.h"
#include "audio/denoise.h"
#include "core/error.h"
#include "core/export_settings.h"

namespace sonivera {

namespace preview_messages {
inline constexpr std::string_view kTooManyChannels = "A/B needs a mono or stereo source";
inline constexpr std::string_view kNoTrack = "no track";
inline constexpr std::string_view kMisaligned = "the encoded preview doesn't line up with the source (resampled?)";
}  // namespace preview_messages

struct AbPreview {
  uint64_t start = 0;  // the recording's frame the excerpt begins at
  uint64_t end = 0;    // the frame after its last
  Profile profile;
  std::vector<float> samples;  // (end - start) × channels, interleaved

  bool operator==(const AbPreview&) const = default;
};

// The frames [start, end) of `source` as they will sound in `profile`:
// exactly (end - start) × channels samples. `pcm_bits` is the recording's
// PCM width (none when it is not PCM); denoising happens only with a print
// and a level other than off.
Result<std::vector<float>> encode_preview(const Profile& profile, AudioSource& source, uint64_t start, uint64_t end,
                                          std::optional<uint32_t> pcm_bits, const NoisePrint* noise_print,
                                          std::optional<DenoiseLevel> denoise);

// Decodes a complete MP3 stream from memory with the gapless trimming its
// LAME tag declares, interleaved.
Result<std::vector<float>> decode_mp3_gapless(std::span<const uint8_t> bytes);

}  // namespace sonivera
