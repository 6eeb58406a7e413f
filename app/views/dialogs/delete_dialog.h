// The "Move to the Trash?" dialog. The root component keeps it mounted; it
// shows itself while App.delete_target holds a path. Its box takes the
// keyboard focus, so Enter confirms and Escape closes at once.
#pragma once

#include "ui/node.h"

namespace sonivera {

// Reads the App of the context.
ui::Node DeleteDialog();

}  // namespace sonivera
