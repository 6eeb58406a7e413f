/*
 * Yields a default-constructed node without reading any state, App.mcp_open included.
 */
#include "app/mcp_panel/mcp_dialog.h"

namespace sonivera {

ui::Node McpDialog() { return {}; }

}  // namespace sonivera
