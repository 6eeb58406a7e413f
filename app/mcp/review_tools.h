// The agent's tools that record a review's outcome on a recording: track
// titles and left-out tracks, titles from a pasted track list, and the
// review status.
#pragma once

#include "core/json_value.h"
#include "hearthframe/mcp/tool_result.h"

namespace sonivera {

// "path" and "tracks": objects {"track": number from 1, "title", "keep"};
// all of them or none are applied. Answers the recording.
hearthframe::mcp::ToolResult set_tracks(const json::Value& arguments);

// "path" and "text": the titles of the pasted list given in order to the
// kept tracks. Answers the recording with "titles_set" and
// "titles_in_tracklist".
hearthframe::mcp::ToolResult paste_tracklist(const json::Value& arguments);

// "path" and "status" (todo, in_progress, done or flagged): {"path", "status"}.
hearthframe::mcp::ToolResult set_status(const json::Value& arguments);

}  // namespace sonivera
