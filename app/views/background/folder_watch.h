// The 1.5 s folder watch: publishes the open folder to the shared media
// library when it changed and takes the other applications' "open"
// hand-offs. The root component starts it on its first render.
#pragma once

#include "app/root.h"
#include "app/state.h"
#include "ui/task.h"

namespace sonivera {

// Runs as long as the root component is mounted. For now it ends at once.
ui::Task<void> folder_watch_loop(App app, Signal<Pane> pane);

}  // namespace sonivera
