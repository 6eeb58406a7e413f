// Hearing a split or a track: the excerpt around a split that the review
// actions move on to, the C key's excerpt again, and one whole track played
// from the track list. Nothing here changes the cut list.
#pragma once

#include <cstddef>

namespace sonivera {

struct App;

// Makes split `index` current (the focused part cleared) and centres the
// view on it; with `play`, plays from 3 s before to 3 s after it. An index
// outside the current recording's splits changes nothing.
void focus_split(App app, size_t index, bool play);
// Auditions the current split again, else the split nearest the playhead.
void listen_again(App app);
// Plays track `track` (0 the head) once: its kept range, or all of it when
// nothing is kept; the split that starts it becomes current.
void play_track(App app, size_t track);

}  // namespace sonivera
