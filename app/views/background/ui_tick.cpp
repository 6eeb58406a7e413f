#include "app/views/background/ui_tick.h"

namespace sonivera {

ui::Task<void> ui_tick_loop(App) { co_return; }

}  // namespace sonivera
