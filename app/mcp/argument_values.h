// The tool arguments with a fixed vocabulary: a recording's status and the
// export overrides. Each parser takes the text as the tool got it and gives
// the model's value or the message the agent reads. They accept more
// spellings than the catalogue lists: letter case, white space around, and
// for a status a space or hyphen in place of the underscore.
#pragma once

#include <string_view>

#include "core/error.h"
#include "core/export_settings.h"
#include "core/recording_edit.h"

namespace sonivera {

// "todo" (or "to_do"), "in_progress", "done" or "flagged"; never Exported.
Result<RecordingStatus> parse_status(std::string_view text);
// One of the offered profiles: "original", "flac", "wav16" or "wav",
// "mp3-v{quality}" or "mp3-{kbps}".
Result<Profile> parse_profile(std::string_view text);
// "off", or "album:" or "track:" with -14 or -16 in any decimal spelling.
Result<Normalize> parse_normalize(std::string_view text);
// "high", "standard" or "small".
Result<VideoProfile> parse_video_quality(std::string_view text);
// "off", "light", "medium" or "strong", ASCII letters in any case.
Result<DenoiseLevel> parse_denoise(std::string_view text);

}  // namespace sonivera
