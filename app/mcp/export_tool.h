// The agent's export: one file per kept track of a recording, written within
// the call, with the folder's export settings or with settings given for
// this call only.
#pragma once

#include "core/json_value.h"
#include "hearthframe/mcp/tool_result.h"

namespace sonivera {

// "path", and optional "profile", "normalize", "video_quality" and
// "denoise" texts that override the folder's settings for this export
// alone. Marks the recording exported; answers {"folder", "files",
// "format", "loudness", "noise"}.
hearthframe::mcp::ToolResult export_tracks(const json::Value& arguments);

}  // namespace sonivera
