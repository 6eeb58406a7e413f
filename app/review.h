// The review of the current recording's splits.
#pragma once

#include "core/edit_history.h"

namespace sonivera {

struct App;

// A drag of a split in progress: the recording's state when it began, so the
// whole drag becomes one undo step. The dragged split is App.current_split.
struct SplitDrag {
  EditSnapshot start;

  bool operator==(const SplitDrag&) const = default;
};

// Restores the last undo (or redo) step of the current recording and saves.
void undo_redo(App app, bool undo);

}  // namespace sonivera
