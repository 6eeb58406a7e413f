// Placeholders of the review, audition, title, A/B, undo and Trash actions,
// which do nothing yet; the modules that declare them replace this file.
#include "app/state.h"
#include "app/ab.h"
#include "app/audition.h"
#include "app/cleaning.h"
#include "app/delete_and_rename.h"
#include "app/redetection.h"
#include "app/review.h"
#include "app/track_titles.h"

namespace sonivera {

bool edit_with_undo(App, const std::function<void(RecordingEdit&)>&) { return false; }
void confirm_split(App) {}
void delete_split(App) {}
void add_split(App) {}
void snap_split(App) {}
void nudge_split(App, double) {}
void step_split(App, bool) {}
std::optional<size_t> split_near(App, uint64_t, uint64_t) { return std::nullopt; }
void begin_split_drag(App, size_t) {}
void drag_split(App, uint64_t) {}
void end_split_drag(App) {}
void undo_redo(App, bool) {}
void mark_done(App) {}

void focus_split(App, size_t, bool) {}
void listen_again(App) {}
void play_track(App, size_t) {}

bool lower_threshold(App) { return false; }
bool raise_threshold(App) { return false; }
bool shorten_min_silence(App) { return false; }
bool lengthen_min_silence(App) { return false; }
void redetect(App) {}

std::optional<size_t> current_part(App) { return std::nullopt; }
void edit_title(App, std::optional<size_t>) {}
void set_track_title(App, size_t, std::string_view) {}
void toggle_part_cut(App, std::optional<size_t>) {}
void toggle_silence_cut(App) {}
void apply_pasted_titles(App, std::string_view) {}

void toggle_ab(App) {}
void undo(App) {}
void trash_recording(App, const std::filesystem::path&) {}

}  // namespace sonivera
