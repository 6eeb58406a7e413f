// A recording's loudness material, measured once by the audio engine: every
// 100 ms the K-weighted energy of the 400 ms ending there and the block's
// peak. The range loudness of tracks and albums is computed from it.
#pragma once

#include <cstdint>
#include <vector>

namespace sonivera {

struct LoudnessMap {
  // Frames per block: max(1, sample rate / 10).
  uint64_t hop = 0;
  // Per block, 10^((L + 0.691) / 10) of the momentary loudness L of the
  // 400 ms window made of blocks i-3..i; 0 where L is not finite.
  std::vector<float> block_energy;
  // Per block, the larger of its sample peak and true peak, linear.
  std::vector<float> peak;

  bool operator==(const LoudnessMap&) const = default;
};

}  // namespace sonivera
