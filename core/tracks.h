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

// One track, derived and never stored. It holds copies, not references:
// the edit may gain, lose or reload its splits while a list of spans is
// kept, and a span must never read through to storage that moved.
// start <= keep_start <= keep_end <= end.
struct TrackSpan {
  size_t index = 0;   // 0 for the head, k + 1 for the track that starts at split k
  std::string title;  // the track's title as stored, not trimmed
  bool drop = false;  // the track's leave-out flag
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t keep_start = 0;  // later than start when start lies in a cut silence
  uint64_t keep_end = 0;    // earlier than end when end lies in a cut silence

  // Kept: not left out, and something of it survives the cuts.
  bool kept() const { return !drop && keep_start < keep_end; }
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
