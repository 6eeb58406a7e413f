// A stretch of a recording in sample frames, shared by the track spans, the
// cut ranges, range loudness and the writers of kept audio.
#pragma once

#include <cstdint>

namespace sonivera {

// Frames from `start` up to, not including, `end`.
struct FrameRange {
  uint64_t start = 0;
  uint64_t end = 0;

  bool operator==(const FrameRange&) const = default;
};

}  // namespace sonivera
