// Deterministic white noise as a sample formula: each sample depends only on
// its frame, channel and seed, so a source gives the same noise however it
// is read or sought.
#pragma once

#include <cstdint>

#include "support/synthetic_source.h"

namespace sonivera::testing {

inline uint64_t mix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Uniform in [-amplitude, amplitude): variance amplitude² / 3.
inline float noise_sample(uint64_t frame, uint16_t channel, float amplitude, uint64_t seed = 1) {
  const uint64_t bits = mix64(frame * 65537 + channel + seed * 0x100000001ull) >> 40;  // 24 bits
  return amplitude * (static_cast<float>(bits) / 8388608.0f - 1.0f);
}

inline SampleFn white_noise(float amplitude, uint64_t seed = 1) {
  return [=](uint64_t frame, uint16_t channel) { return noise_sample(frame, channel, amplitude, seed); };
}

}  // namespace sonivera::testing
