// A stretch of a recording in sample frames, shared by the track spans, the
// cut ranges, range loudness and the writers of kept audio.
#pragma once

#include <cstdint>
#include <limits>

namespace sonivera {

// The open end of a frame range: it runs to the end of the recording,
// whatever its length. Also stands for a length not known, and for no stop
// point in playback.
inline constexpr uint64_t kFrameMax = std::numeric_limits<uint64_t>::max();

// Frames from `start` up to, not including, `end`.
struct FrameRange {
  uint64_t start = 0;
  uint64_t end = 0;

  bool operator==(const FrameRange&) const = default;
};

}  // namespace sonivera
