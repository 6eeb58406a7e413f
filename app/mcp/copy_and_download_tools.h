// The agent's tools that make new recordings: a cleaned copy of a recording,
// entered in the folder's cut list with its tracks, and a recording
// downloaded from a web address.
#pragma once

#include "core/json_value.h"
#include "hearthframe/mcp/tool_result.h"

namespace sonivera {

// "path": writes the recording without its cut ranges next to it and enters
// the copy in the cut list; answers {"path", "note"} with the copy's path.
hearthframe::mcp::ToolResult apply_cuts(const json::Value& arguments);

// "url" (http or https) and optional "video": downloads within the call;
// answers {"path", "folder", "note"}.
hearthframe::mcp::ToolResult download_recording(const json::Value& arguments);

}  // namespace sonivera
