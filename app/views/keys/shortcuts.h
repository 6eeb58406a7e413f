// The window's keyboard shortcuts: the root component's key-down handler.
#pragma once

#include "app/root.h"
#include "app/state.h"
#include "ui/events.h"

namespace sonivera {

// Acts on one key that reached the application element. For now no key acts.
void handle_key(App app, Signal<Pane> pane, const ui::KeyEvent& event);

}  // namespace sonivera
