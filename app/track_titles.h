// Titles and cuts of the current recording's tracks ("parts": 0 the head
// track, p the track that starts at split p − 1): the title editor, typed
// and pasted titles, leaving a track out and cutting or keeping a silence.
// Every change is one undo step, saved at once.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace sonivera {

struct App;

// The part the part actions act on: the focused part while it names one,
// else the track of the current split, else the track under the playhead.
// None without a current recording's entry.
std::optional<size_t> current_part(App app);
// Opens the title editor of `part`, or of current_part.
void edit_title(App app, std::optional<size_t> part);
// Stores the text, white space trimmed at both ends, as the part's title.
void set_track_title(App app, size_t part, std::string_view text);
// Leaves `part` (or current_part) out of the export, or brings it back.
void toggle_part_cut(App app, std::optional<size_t> part);
// Cuts or keeps the silence at the current split, else at the playhead.
void toggle_silence_cut(App app);
// Gives the pasted list's titles to the kept tracks in order.
void apply_pasted_titles(App app, std::string_view text);

}  // namespace sonivera
