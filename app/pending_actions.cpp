// Placeholders of the A/B, undo and Trash actions, which do nothing yet; the
// modules that declare them replace this file.
#include "app/state.h"
#include "app/ab.h"
#include "app/cleaning.h"
#include "app/delete_and_rename.h"

namespace sonivera {

void toggle_ab(App) {}
void undo(App) {}
void trash_recording(App, const std::filesystem::path&) {}

}  // namespace sonivera
