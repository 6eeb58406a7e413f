// Playback and view actions on the current recording: seeking and playing,
// the visible window of the detail waveform (App.view), the preview of cuts,
// the flag, and the sidebar fitted to the file names. The position and view
// actions need the recording's analysis for its length and rate and do
// nothing without one, or with a rate of 0.
#pragma once

#include <cstdint>
#include <vector>

#include "core/frame_range.h"

namespace sonivera {

struct App;

// Moves the player and the playhead to the frame (the end itself is a
// position), then keeps it in view; `centre` puts it in the middle.
void seek(App app, uint64_t frame, bool centre);
// Seeks that many seconds from the playhead, 0 and the end being the limits.
void seek_by(App app, double seconds);
// Pauses when playing, else plays; App.playing follows through the tick.
void toggle_play(App app);
// Scrolls the view so the frame shows: a tenth into it, or in the middle
// when centring (which always moves it). The span stays.
void reveal(App app, uint64_t frame, bool centre);
// Scales the span by the factor, between 2 s and the recording's length (at
// most 600 s), keeping the playhead, or the view's middle when the playhead
// is not shown, at its place on the screen.
void zoom(App app, double factor);
// Shifts the view by `delta` frames, within the recording.
void pan_view(App app, int64_t delta);
void toggle_preview_cuts(App app);
// The frame ranges playback jumps over: with "Preview cuts" on, the cut
// ranges of the current recording's entry; none otherwise. Read inside the
// root component's memo, so what it reads subscribes it.
std::vector<FrameRange> skip_ranges(App app);
// Flags the current recording, or takes a flag back to in progress, and
// saves. A recording without an entry gets none.
void toggle_flag(App app);
// The sidebar's width stays within these, fitted or dragged, in pixels.
inline constexpr double kMinSidebarWidth = 180.0;
inline constexpr double kMaxSidebarWidth = 900.0;
// Widens or narrows the sidebar to the longest file name and remembers it.
void fit_sidebar(App app);

}  // namespace sonivera
