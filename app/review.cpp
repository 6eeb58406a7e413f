#include "app/review.h"

#include "app/state.h"

namespace sonivera {

// A placeholder until the split review's undo and redo are built: there is
// no undo step to restore yet.
void undo_redo(App, bool) {}

}  // namespace sonivera
