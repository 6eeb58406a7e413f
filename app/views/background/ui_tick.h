// The window's 16 ms tick, the one place where the worker threads' reports
// become state: the scanner's events, the player's position and errors, the
// export, A/B, download and Apply-cuts messages, the banner's timer, the
// deferred save, and the look at the cut-list file through which another
// writer's changes (the agent's) reach the window. The root component starts
// the loop on its first render.
#pragma once

#include "app/state.h"
#include "ui/task.h"

namespace sonivera {

// Runs as long as the root component is mounted: 16 ms after each pass ends
// the next begins, so a slow pass delays the next and none is made up.
ui::Task<void> ui_tick_loop(App app);

// One pass: drains every channel without blocking and applies each message
// to the recording it names (by path or by file name), current or not; only
// loading the player asks for the current recording. Never fails: every
// outcome lands in a signal.
void poll_workers(App app);

}  // namespace sonivera
