#include "app/views/keys/shortcuts.h"

namespace sonivera {

void handle_key(App, Signal<Pane>, const ui::KeyEvent&) {}

}  // namespace sonivera
