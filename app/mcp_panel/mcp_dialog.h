// The agent connection dialog: the shared library's connection window with
// this program's description and example request. The root component keeps
// it mounted; it shows itself while App.mcp_open is true.
#pragma once

#include "ui/node.h"

namespace sonivera {

// Reads the App of the context. Its close (the "×", the backdrop, Escape)
// clears App.mcp_open and gives the focus back to the window.
ui::Node McpDialog();

}  // namespace sonivera
