// A small WAV writer for test fixtures: 16-bit PCM from generated samples, so
// decoded output can be compared with what went in.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace sonivera::testing {

// `frames` frames of a tone per channel (each channel its own frequency, so a
// swap or a lost channel shows), interleaved 16-bit.
inline std::vector<int16_t> tone_pcm16(uint64_t frames, uint16_t channels, uint32_t rate) {
  std::vector<int16_t> out(frames * channels);
  for (uint64_t i = 0; i < frames; ++i) {
    for (uint16_t c = 0; c < channels; ++c) {
      double f = 440.0 * (c + 1) + 7.0 * c;
      double v = 0.5 * std::sin(2.0 * M_PI * f * static_cast<double>(i) / rate);
      out[i * channels + c] = static_cast<int16_t>(std::lround(v * 32767.0));
    }
  }
  return out;
}

inline void write_wav16(const std::filesystem::path& path, const std::vector<int16_t>& samples, uint16_t channels,
                        uint32_t rate) {
  std::string bytes;
  auto u16 = [&](uint32_t v) {
    bytes.push_back(static_cast<char>(v & 0xff));
    bytes.push_back(static_cast<char>((v >> 8) & 0xff));
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xffff);
    u16(v >> 16);
  };
  const auto data_len = static_cast<uint32_t>(samples.size() * 2);
  bytes += "RIFF";
  u32(36 + data_len);
  bytes += "WAVEfmt ";
  u32(16);
  u16(1);  // PCM
  u16(channels);
  u32(rate);
  u32(rate * channels * 2);
  u16(channels * 2);
  u16(16);
  bytes += "data";
  u32(data_len);
  for (int16_t s : samples) u16(static_cast<uint16_t>(s));
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A tone WAV of `seconds`; returns its path.
inline std::filesystem::path tone_wav(const std::filesystem::path& path, double seconds, uint16_t channels = 2,
                                      uint32_t rate = 44100) {
  auto frames = static_cast<uint64_t>(std::llround(seconds * rate));
  write_wav16(path, tone_pcm16(frames, channels, rate), channels, rate);
  return path;
}

// A recording of tones parted by silences, as a take with several pieces:
// each of `tone_secs` a tone, `gap_secs` between them of digital silence,
// or of hiss up to ±`hiss` (128 is near -53 dBFS: quiet, yet something to
// learn the background noise from).
inline std::filesystem::path tones_and_gaps_wav(const std::filesystem::path& path, const std::vector<double>& tone_secs,
                                                double gap_secs, uint16_t channels = 1, uint32_t rate = 16000,
                                                int hiss = 0) {
  std::vector<int16_t> samples;
  uint32_t seed = 1;
  for (size_t i = 0; i < tone_secs.size(); ++i) {
    if (i > 0) {
      const size_t gap = static_cast<size_t>(std::llround(gap_secs * rate)) * channels;
      for (size_t k = 0; k < gap; ++k) {
        seed = seed * 1664525u + 1013904223u;  // a fixed pseudo-random sequence
        samples.push_back(hiss == 0 ? 0 : static_cast<int16_t>(static_cast<int>(seed >> 16) % (2 * hiss + 1) - hiss));
      }
    }
    auto tone = tone_pcm16(static_cast<uint64_t>(std::llround(tone_secs[i] * rate)), channels, rate);
    samples.insert(samples.end(), tone.begin(), tone.end());
  }
  write_wav16(path, samples, channels, rate);
  return path;
}

}  // namespace sonivera::testing
