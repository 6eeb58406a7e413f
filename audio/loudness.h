// Measures a recording once into its loudness map: every 100 ms the
// BS.1770 momentary energy of the 400 ms ending there and the block's true
// peak. Called through the loudness cache; the map feeds range loudness.
#pragma once

#include <cstdint>
#include <filesystem>

#include "audio/audio_source.h"
#include "audio/loudness_meter.h"
#include "core/error.h"
#include "core/loudness_map.h"

namespace sonivera {

struct Scan;

// Decodes the recording once through the meter. A recording without sound
// gives an empty map without opening anything.
Result<LoudnessMap> analyze_loudness(const std::filesystem::path& path, const Scan& scan, const ProgressFn& progress,
                                     const CancelCheck& cancel = {});

// The measurement over an open source; `total_frames` (0 when unknown)
// scales the progress, reported in whole percents.
Result<LoudnessMap> measure_loudness(AudioSource& source, uint64_t total_frames, const ProgressFn& progress,
                                     const CancelCheck& cancel = {});

}  // namespace sonivera
