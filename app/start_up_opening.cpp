#include "app/start_up_opening.h"

#include "app/state.h"

namespace sonivera {

void open_initial_path(App) {}

}  // namespace sonivera
