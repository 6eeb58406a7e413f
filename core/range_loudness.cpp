/*
 * Computes peak and gated loudness by pooling the blocks of the given ranges. Peaks count each
 * block a range touches, energies only those whose whole window lies inside. The energies are
 * summed twice: the mean of the first pass sets the relative threshold for the second, whose mean
 * becomes the result.
 */
#include "core/range_loudness.h"

#include <algorithm>
#include <cmath>

#include "core/saturate.h"

namespace sonivera {
namespace {

// 10^((-70 + 0.691) / 10): the energy of the absolute gate.
constexpr double kAbsoluteGate = 1.1724653045822981e-7;

// Adding the remainder test avoids the overflow that a + b - 1 could cause; `b` must not be 0,
// which range_loudness rules out for the hop.
uint64_t ceil_div(uint64_t a, uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// The blocks whose 400 ms window lies wholly inside [start, end): each
// energy entry covers its own block and the three before it.
std::pair<uint64_t, uint64_t> gating_blocks(const LoudnessMap& map, const FrameRange& r) {
  // With hop 4800, the range [1000, 48000) gives first 1 + 3 = 4 and last 10, so blocks 4 to 9
  // count.
  uint64_t first = saturating_add(ceil_div(r.start, map.hop), 3);
  uint64_t last = std::min<uint64_t>(r.end / map.hop, map.block_energy.size());
  return {first, std::max(first, last)};
}

struct Sum {
  double sum = 0;
  uint64_t count = 0;
};

Sum sum_above(const LoudnessMap& map, std::span<const FrameRange> ranges, double threshold) {
  Sum s;
  for (const auto& r : ranges) {
    auto [first, last] = gating_blocks(map, r);
    for (uint64_t i = first; i < last; ++i) {
      double e = map.block_energy[i];
      if (e > threshold) {
        s.sum += e;
        ++s.count;
      }
    }
  }
  return s;
}

}  // namespace

RangeLoudness range_loudness(const LoudnessMap& map, std::span<const FrameRange> ranges) {
  RangeLoudness out;
  if (map.hop == 0 || ranges.empty()) return out;

  const uint64_t h = map.hop;
  for (const auto& [start, end] : ranges) {
    uint64_t first = start / h;
    uint64_t last = std::min<uint64_t>(ceil_div(end, h), map.peak.size());
    float m = 0;
    for (uint64_t i = first; i < last; ++i) {
      if (map.peak[i] > m) m = map.peak[i];  // NaN never compares greater
    }
    // The 1e-10 floor keeps silence at -200 dB instead of minus infinity.
    double value = 20.0 * std::log10(static_cast<double>(std::max(m, 1e-10f)));
    out.peak_db = std::fmax(out.peak_db, value);
  }

  Sum absolute = sum_above(map, ranges, kAbsoluteGate);
  if (absolute.count == 0) return out;
  double level = 10.0 * std::log10(absolute.sum / static_cast<double>(absolute.count));
  // The two 0.691 offsets cancel, leaving a tenth of the mean energy: a mean of 0.01 gives 0.001.
  double relative = std::pow(10.0, (level - 0.691 - 10.0 + 0.691) / 10.0);
  Sum gated = sum_above(map, ranges, std::fmax(relative, kAbsoluteGate));
  if (gated.count == 0) return out;
  out.integrated = 10.0 * std::log10(gated.sum / static_cast<double>(gated.count)) - 0.691;
  return out;
}

RangeLoudness track_loudness(const LoudnessMap& map, uint64_t start, uint64_t end) {
  FrameRange r{start, end};
  return range_loudness(map, std::span<const FrameRange>(&r, 1));
}

}  // namespace sonivera
