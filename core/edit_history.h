// Undo and redo of a recording's review: snapshots of its head track, splits
// and silences. The application keeps one history per recording, in memory.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "core/recording_edit.h"

namespace sonivera {

// Status, detection settings and detection flags are not part of a snapshot,
// so undo never changes them.
struct EditSnapshot {
  TrackMeta head;
  std::vector<Split> splits;
  std::vector<Silence> silences;

  // Member by member; a NaN `silence_secs` equals nothing (IEEE comparison),
  // so a snapshot holding one is not even equal to itself.
  bool operator==(const EditSnapshot&) const = default;
};

struct EditHistory {
  static constexpr size_t kMaxUndoSteps = 500;

  std::vector<EditSnapshot> undo_steps;  // oldest first
  std::vector<EditSnapshot> redo_steps;  // oldest first

  // The first split index where the restored splits differ from the replaced
  // ones, limited to the last restored index; none when the splits are equal
  // or none were restored. The window makes that split the current one.
  struct Restored {
    std::optional<size_t> first_changed_split;
    bool operator==(const Restored&) const = default;
  };

  // Records the state before a change. A snapshot equal to the last undo step
  // is ignored (and leaves redo intact); anything else clears redo.
  void push(EditSnapshot before);
  // Nothing when there is nothing to undo (or redo).
  std::optional<Restored> undo(RecordingEdit& edit);
  std::optional<Restored> redo(RecordingEdit& edit);
};

}  // namespace sonivera
