// The agent tools that look at recordings without editing them by hand:
// the recordings of a folder, one recording (analysed and detected the
// first time), and detecting its splits and silences again.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "core/json_value.h"
#include "core/recording_edit.h"
#include "hearthframe/mcp/tool_result.h"

namespace sonivera {

// "folder", else the folder the window opened last: its recordings with
// their status and split counts, and the folder's export settings. Reads
// the folder and its cut list only, never a recording.
hearthframe::mcp::ToolResult list_recordings(const json::Value& arguments);

// One element of list_recordings' "recordings"; a recording without an
// edit is to do, not opened, without splits.
json::Value recording_list_entry(const std::filesystem::path& recording,
                                 const std::map<std::string, RecordingEdit>& recordings);

// "path": the recording, its edit created and detected on first use.
hearthframe::mcp::ToolResult get_recording(const json::Value& arguments);

// "path" and optional "threshold_db", "min_silence_secs", "min_track_secs":
// stores the given parameters within their bounds, then suggests splits and
// lists silences afresh; confirmed splits stay.
hearthframe::mcp::ToolResult detect(const json::Value& arguments);

}  // namespace sonivera
