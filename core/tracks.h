// The tracks of a recording derived from its splits and cut silences, the
// ranges a cleaned copy leaves out, and the plan of that copy. Used by the
// track list, playback, Apply cuts and the export plan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/frame_range.h"
#include "core/recording_edit.h"

namespace sonivera {

// One track, derived and never stored; it points into the edit it came from
// and must not outlive it. start <= keep_start <= keep_end <= end.
struct TrackSpan {
  const TrackMeta* meta = nullptr;  // never null: the head or a split's track
  size_t index = 0;                 // 0 for the head, k + 1 after split k
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t keep_start = 0;  // later than start when start lies in a cut silence
  uint64_t keep_end = 0;    // earlier than end when end lies in a cut silence

  // Kept: not left out, and something of it survives the cuts.
  bool kept() const { return !meta->drop && keep_start < keep_end; }
  bool operator==(const TrackSpan&) const = default;
};

// What Apply cuts writes: these ranges of the recording joined, entered in
// the cut list with `edit`.
struct CleanedCopyPlan {
  std::vector<FrameRange> keep;
  RecordingEdit edit;

  bool operator==(const CleanedCopyPlan&) const = default;
};

// The name of an untitled kept track, by its number among the kept tracks.
std::string untitled_track_name(size_t number);

}  // namespace sonivera
