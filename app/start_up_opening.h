// What the window opens when it starts: the folder or recording named on
// the command line, else the folder open last time.
#pragma once

namespace sonivera {

struct App;

// Run once by the root component's first render. For now it opens nothing.
void open_initial_path(App app);

}  // namespace sonivera
