/*
 * Turns a frame range of an audio source into the bytes of a complete file. encode_track stacks
 * optional stages on the source, each an AudioSource that pulls from the one before, and gives the
 * outermost to the encoder of the profile, so samples are processed as the encoder reads. WAV is
 * written here directly; FLAC and MP3 go to their own encoders with the tags prepared first.
 */
#include "audio/track_encoding.h"

#include <cmath>
#include <memory>

#include "audio/flac_encoder.h"
#include "audio/mp3_encoder.h"
#include "audio/scan.h"
#include "audio/wav_file.h"
#include "core/saturate.h"

namespace sonivera {
namespace {

// Gains this close to 0 dB leave the samples bit for bit as they are.
constexpr double kNoGainDb = 0.000001;

// The header goes out first, so its data size comes from the range: 2 channels and 44100 frames
// give 176400 bytes. An end before the start counts as 0 frames.
Status encode_wav(AudioSource& source, uint64_t start, uint64_t end, ByteSink& sink) {
  const uint16_t c = source.channels();
  const uint64_t frames = saturating_sub(end, start);
  if (auto st = write_wav_header(sink, c, source.sample_rate(), saturating_mul(saturating_mul(c, frames), 2)); !st)
    return st;
  if (auto st = source.seek(start); !st) return st;

  RangeReader range(source, frames);
  std::vector<uint8_t> bytes;
  bytes.reserve(2 * kReadSamples);
  while (true) {
    auto chunk = range.next();
    if (!chunk) return std::move(chunk).error();
    if (chunk->empty()) return {};
    bytes.clear();
    pcm16_bytes(*chunk, bytes);
    if (auto st = sink.write_all(bytes); !st) return std::move(st).context(std::string(wav_messages::kWriting));
  }
}

}  // namespace

// Converts decibels to an amplitude factor once: -20 dB gives 0.1, 0 dB gives 1.
GainSource::GainSource(AudioSource& inner, double gain_db)
    : inner_(inner), gain_(static_cast<float>(std::pow(10.0, gain_db / 20.0))) {}

Result<bool> GainSource::read(std::vector<float>& buffer) {
  const size_t before = buffer.size();
  auto more = inner_.read(buffer);
  if (!more) return more;
  // Starts at the old size because the inner source appends; starting at 0 would also scale
  // samples the caller already had in the buffer.
  for (size_t i = before; i < buffer.size(); ++i) buffer[i] *= gain_;
  return more;
}

std::vector<std::string> flac_comments(const ExportTrack& track) {
  std::vector<std::string> comments;
  if (!track.title.empty()) comments.push_back("TITLE=" + track.title);
  if (!track.album.empty()) comments.push_back("ALBUM=" + track.album);
  // Number 0 means the track is unnumbered, and the total is left out with it.
  if (track.number != 0) {
    comments.push_back("TRACKNUMBER=" + std::to_string(track.number));
    comments.push_back("TRACKTOTAL=" + std::to_string(track.total));
  }
  if (track.replay_gain) {
    for (const auto& [key, text] : replaygain_tags(*track.replay_gain)) comments.push_back(key + "=" + text);
  }
  return comments;
}

std::optional<uint32_t> pcm_bits_of(const Scan& scan) {
  if (const auto* pcm = std::get_if<bitrate::Pcm>(&scan.info.bitrate)) return pcm->bits;
  return std::nullopt;
}

unsigned flac_bits(std::optional<uint32_t> pcm_bits) { return pcm_bits && *pcm_bits > 16 ? 24 : 16; }

Status encode_track(const Profile& profile, AudioSource& source, uint64_t start, uint64_t end,
                    std::optional<uint32_t> pcm_bits, double gain_db, const NoisePrint* noise_print,
                    std::optional<DenoiseLevel> denoise, const ExportTrack& track, ByteSink& sink) {
  if (profile.is<Profile::Original>()) return Error(std::string(encoding_messages::kOriginal));

  // Denoise first, so that the gain scales the cleaned samples.
  AudioSource* outer = &source;
  // Both stages are declared at function scope because outer points into them while the encoder
  // runs.
  std::optional<DenoiseSource> denoised;
  if (noise_print && denoise && *denoise != DenoiseLevel::Off) {
    denoised.emplace(*outer, *noise_print, *denoise);
    outer = &*denoised;
  }
  std::optional<GainSource> gained;
  // NaN fails the comparison and counts as no gain.
  if (std::fabs(gain_db) > kNoGainDb) {
    gained.emplace(*outer, gain_db);
    outer = &*gained;
  }

  if (profile.is<Profile::Wav16>()) return encode_wav(*outer, start, end, sink);
  if (profile.is<Profile::Flac>()) return encode_flac(*outer, start, end, flac_bits(pcm_bits), flac_comments(track), sink);
  // An ID3v2 tag sits in front of the audio frames, so it is written before the encoder starts.
  if (auto st = sink.write_all(id3v2_tag(track)); !st) return st;
  return encode_mp3(profile, *outer, start, end, sink);
}

}  // namespace sonivera
