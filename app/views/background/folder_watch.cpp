#include "app/views/background/folder_watch.h"

namespace sonivera {

ui::Task<void> folder_watch_loop(App, Signal<Pane>) { co_return; }

}  // namespace sonivera
