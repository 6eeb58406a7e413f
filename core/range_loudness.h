// Gated loudness and true peak of any set of frame ranges of a recording,
// computed from its loudness map without decoding again. Used for the
// normalisation gains of an export, the export bar and the track list.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "core/frame_range.h"
#include "core/loudness_map.h"

namespace sonivera {

struct RangeLoudness {
  // Gated loudness in LUFS (absolute gate -70 LUFS, relative gate -10 LU);
  // absent when no block passes the gates.
  std::optional<double> integrated;
  // 20 log10 of the largest block peak in the ranges (a true-peak level);
  // -200 when there is no range at all.
  double peak_db = -200.0;

  bool operator==(const RangeLoudness&) const = default;
};

// The ranges are pooled: a block inside two ranges counts twice.
RangeLoudness range_loudness(const LoudnessMap& map, std::span<const FrameRange> ranges);
RangeLoudness track_loudness(const LoudnessMap& map, uint64_t start, uint64_t end);

}  // namespace sonivera
