// The review of the current recording's splits.
#pragma once

#include "core/edit_history.h"

namespace sonivera {

// A drag of a split in progress: the recording's state when it began, so the
// whole drag becomes one undo step. The dragged split is App.current_split.
struct SplitDrag {
  EditSnapshot start;

  bool operator==(const SplitDrag&) const = default;
};

}  // namespace sonivera
