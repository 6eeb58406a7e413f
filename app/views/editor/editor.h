// The track editor of the current recording: the main pane of "Tracks".
#pragma once

#include "ui/node.h"

namespace sonivera {

// For now it renders nothing.
ui::Node Editor();

}  // namespace sonivera
