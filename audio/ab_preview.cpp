/*
 * Renders a range of frames as an export profile would and returns it as interleaved floats, ready
 * to compare with the source. encode_preview first puts the denoiser in front of the source if one
 * is wanted, then takes one of two ways. An MP3 profile goes through the encoder into memory and
 * back through decode_mp3_gapless; other profiles go through reduce, which rounds the samples
 * without writing a file.
 */
#include "audio/ab_preview.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "audio/decoder_source.h"
#include "audio/mp3_encoder.h"
#include "audio/output_file.h"
#include "core/saturate.h"

namespace sonivera {
namespace {

namespace msg = preview_messages;

// The reduced path: the samples at b bits, as the lossless file will hold them.
Result<std::vector<float>> reduce(AudioSource& source, uint64_t start, uint64_t wanted, unsigned bits) {
  const uint16_t c = source.channels();
  // Full scale at this width: 32768 for 16 bits.
  const float scale = static_cast<float>(uint64_t{1} << (bits - 1));
  std::vector<float> out;
  out.reserve(static_cast<size_t>(wanted));
  if (auto st = source.seek(start); !st) return std::move(st).error();
  RangeReader range(source, wanted / std::max<uint16_t>(c, 1));
  while (true) {
    auto chunk = range.next();
    if (!chunk) return std::move(chunk).error();
    if (chunk->empty()) return out;
    for (float v : *chunk) {
      const float q = std::round(v * scale);
      // The NaN test has to come first: fmax would return -scale for a NaN and make it a full
      // negative peak. The upper limit is one step lower than the lower one, so at 16 bits 1.0
      // becomes 32767 / 32768.
      out.push_back(std::isnan(q) ? 0.0f : std::fmin(std::fmax(q, -scale), scale - 1.0f) / scale);
    }
  }
}

}  // namespace

Result<std::vector<float>> decode_mp3_gapless(std::span<const uint8_t> bytes) {
  auto source = DecoderSource::open_gapless(bytes);
  if (!source) return std::move(source).error();
  std::vector<float> out;
  while (true) {
    auto more = source->read(out);
    if (!more) return std::move(more).error();
    if (!*more) return out;
  }
}

Result<std::vector<float>> encode_preview(const Profile& profile, AudioSource& source, uint64_t start, uint64_t end,
                                          std::optional<uint32_t> pcm_bits, const NoisePrint* noise_print,
                                          std::optional<DenoiseLevel> denoise) {
  AudioSource* outer = &source;
  // Declared out here because outer may point into it until the function returns.
  std::optional<DenoiseSource> denoised;
  if (noise_print && denoise && *denoise != DenoiseLevel::Off) {
    denoised.emplace(source, *noise_print, *denoise);
    outer = &*denoised;
  }
  const uint16_t c = outer->channels();
  const uint64_t wanted = saturating_mul(c, saturating_sub(end, start));

  if (profile.is<Profile::Mp3Vbr>() || profile.is<Profile::Mp3Cbr>()) {
    if (c > 2) return Error(std::string(msg::kTooManyChannels));
    VectorSink stream;
    if (auto st = encode_mp3(profile, *outer, start, end, stream); !st) return std::move(st).error();
    auto decoded = decode_mp3_gapless(stream.bytes);
    if (!decoded) return std::move(decoded).error();
    // Checked before the resize, which would hide a wrong length. A difference of up to two
    // frames, 4 samples in stereo, is accepted and then cut off or filled with silence.
    if (distance(decoded->size(), wanted) > 2 * uint64_t{c}) return Error(std::string(msg::kMisaligned));
    decoded->resize(static_cast<size_t>(wanted), 0.0f);
    return decoded;
  }
  // FLAC follows the recording: 17 PCM bits or more give 24, while fewer, or a source that is not
  // PCM, give 16.
  const unsigned bits = profile.is<Profile::Wav16>()  ? 16
                        : profile.is<Profile::Flac>() ? (pcm_bits && *pcm_bits >= 17 ? 24 : 16)
                                                      : 24;
  return reduce(*outer, start, wanted, bits);
}

}  // namespace sonivera
