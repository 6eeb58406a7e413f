// The window's keyboard shortcuts: the root component's key-down handler,
// the rules that tell the page which keys it takes, and the folder dialog of
// ⇧⌘O. Keys are matched by their physical position, so a shortcut stays on
// its key whatever the keyboard layout.
//
//   .on_keydown([app, pane](const ui::KeyEvent& e) { handle_key(app, pane, e); },
//               shortcuts_open(app, pane) ? shortcut_rules() : std::vector<ui::KeyRule>{})
#pragma once

#include <vector>

#include "app/root.h"
#include "app/state.h"
#include "ui/events.h"
#include "ui/task.h"

namespace sonivera {

// Whether keys may act: the Tracks pane is shown and no field or dialog
// that takes the typing is open. Reading it in a render subscribes.
bool shortcuts_open(App app, Signal<Pane> pane);

// The shortcut table as the page's key rules, in the order handle_key reads
// it: the page prevents the default of exactly the keys a row takes.
const std::vector<ui::KeyRule>& shortcut_rules();

// Acts on one key that reached the application element: the first row of
// the table that matches the key's code and modifiers, nothing when none
// does or shortcuts_open does not hold.
void handle_key(App app, Signal<Pane> pane, const ui::KeyEvent& event);

// The folder dialog "Open a folder of recordings"; a chosen folder opens.
// The focus returns to the application, chosen or cancelled.
ui::Task<void> open_folder_action(App app);

}  // namespace sonivera
