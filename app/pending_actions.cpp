// Placeholders of the A/B, undo, Apply cuts, Trash and rename actions, which
// do nothing yet (has_cuts says no); the modules that declare them replace
// this file.
#include "app/state.h"
#include "app/ab.h"
#include "app/cleaning.h"
#include "app/delete_and_rename.h"

namespace sonivera {

void toggle_ab(App) {}
void undo(App) {}
void trash_recording(App, const std::filesystem::path&) {}
bool has_cuts(App) { return false; }
void start_apply_cuts(App) {}
void rename_recording(App, std::string_view) {}

}  // namespace sonivera
