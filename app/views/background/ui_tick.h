// The window's 16 ms tick, which turns the worker threads' reports into
// state. The root component starts it on its first render.
#pragma once

#include "app/state.h"
#include "ui/task.h"

namespace sonivera {

// Runs as long as the root component is mounted. For now it ends at once.
ui::Task<void> ui_tick_loop(App app);

}  // namespace sonivera
