// The sidebar: the queue of recordings of the open folder, with the edge
// that the user drags to resize it.
#pragma once

#include "ui/node.h"

namespace sonivera {

// For now it renders nothing.
ui::Node Sidebar();

}  // namespace sonivera
