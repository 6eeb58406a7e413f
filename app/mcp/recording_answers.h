// The JSON with which the agent tools describe a recording and a folder's
// export settings. Times go out in seconds rounded to the millisecond, at
// the recording's own rate; the protocol writer puts every object's members
// in byte order of their names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/mcp/recording_frame.h"
#include "core/export_settings.h"
#include "core/json_value.h"
#include "core/recording_edit.h"
#include "core/tracks.h"
#include "hearthframe/mcp/tool_result.h"

namespace sonivera {

// "todo", "in_progress", "done", "flagged" or "exported".
std::string_view status_text(RecordingStatus status);

// Frames at `rate` (0 counts as 1) in seconds, rounded to the millisecond,
// halves away from zero.
double seconds_of(uint64_t frames, uint32_t rate);

// The recording as the folder's files have it now: its analysis and its
// edit (the default edit when the cut list has none; nothing is written).
// The errors are those of scan_recording and read_folder_cutlist.
hearthframe::mcp::ToolResult recording_json(const RecordingPath& recording);
// The answer of a tool that changed the recording: the change's error, else
// recording_json.
hearthframe::mcp::ToolResult recording_json_after(const RecordingPath& recording, const Status& changed);

// One object per split, "id" its index.
json::Array splits_json(const std::vector<Split>& splits, uint32_t rate);
// One object per track; `titles` from RecordingEdit::track_titles.
json::Array tracks_json(const std::vector<TrackSpan>& spans, const std::vector<std::optional<std::string>>& titles,
                        uint32_t rate);
// "format", "loudness", "naming" and "noise"; the format is the video
// clips' for a video.
json::Object export_settings_json(const ExportSettings& settings, bool video);

}  // namespace sonivera
