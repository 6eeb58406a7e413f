// The review of the current recording's splits: the keyboard's and the
// waveform's actions on them, undo and redo, and marking a recording done.
// Every discrete edit runs in edit_with_undo and is written at once; a drag
// only stamps the dirty mark while it moves and becomes one undo step when
// it ends.
//
//   begin_split_drag(app, i);   // pointer pressed on split i (split_near finds it)
//   drag_split(app, frame);     // every move; the tick writes 0.4 s after the last
//   end_split_drag(app);        // pointer released: one undo step, saved
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/edit_history.h"

namespace sonivera {

struct App;

// A drag of a split in progress: the recording's state when it began, so the
// whole drag becomes one undo step. The dragged split is App.current_split.
struct SplitDrag {
  EditSnapshot start;

  bool operator==(const SplitDrag&) const = default;
};

// One change of the current recording's edit (created with the defaults when
// missing) between two snapshots: an undo step when they differ, and the cut
// list marked and saved at once either way. False, and `change` not called,
// without a current recording.
bool edit_with_undo(App app, const std::function<void(RecordingEdit&)>& change);

// Confirms the current split (none: the playhead's place) and auditions the
// next split to review.
void confirm_split(App app);
// Removes the current split and auditions the next suggested one.
void delete_split(App app);
// A confirmed split at the playhead, strictly inside the recording, made
// current together with the part that ends there.
void add_split(App app);
// Moves the current split to the quietest block within 0.5 s.
void snap_split(App app);
// Moves the current split by `seconds`, within frames 1 to length − 1.
void nudge_split(App app, double seconds);
// Makes the next or previous split current and auditions it; saves nothing.
void step_split(App app, bool forward);
// The split nearest to `frame` within `max_distance` frames, the earlier on
// a tie; none without a current recording's entry.
std::optional<size_t> split_near(App app, uint64_t frame, uint64_t max_distance);

void begin_split_drag(App app, size_t index);
// Moves the current split to `frame`, within frames 1 to length − 1; only
// the dirty mark, no undo step, no save.
void drag_split(App app, uint64_t frame);
void end_split_drag(App app);

// Restores the last undo (or redo) step and saves; nothing to restore writes
// nothing. The first changed split becomes current and is centred, without
// audition.
void undo_redo(App app, bool undo);
// Sets the current recording Done, saves, and selects the next recording.
void mark_done(App app);

}  // namespace sonivera
