// The loudness gain and ReplayGain values of the tracks of one export,
// computed from the recording's loudness map before they are rendered.
// Used by the export worker.
#pragma once

#include <span>

#include "audio/export_track.h"
#include "core/export_settings.h"
#include "core/loudness_map.h"

namespace sonivera {

// Sets each track's `gain_db` and `replay_gain`. A gain never lifts a
// track's true peak above -1 dBFS; without `gain_allowed` (a byte copy) the
// tracks only get their tags. ReplayGain's reference is -18 LUFS.
void normalization_gains(std::span<ExportTrack> tracks, const LoudnessMap& map, Normalize::Mode mode, float target,
                         bool gain_allowed);

}  // namespace sonivera
