// The "Move to the Trash?" dialog. The root component keeps it mounted; it
// shows itself while App.delete_target holds a path.
#pragma once

#include "ui/node.h"

namespace sonivera {

// For now it renders nothing.
ui::Node DeleteDialog();

}  // namespace sonivera
