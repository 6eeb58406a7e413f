// The agent connection dialog. The root component keeps it mounted; it
// shows itself while App.mcp_open is true.
#pragma once

#include "ui/node.h"

namespace sonivera {

// For now it renders nothing.
ui::Node McpDialog();

}  // namespace sonivera
