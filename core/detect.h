// Silence detection on the 50 ms block levels of a scan: suggested splits in
// the middle of inner silences, the list of silences, and snapping a position
// to the quietest block nearby. Merging into a RecordingEdit is in the edit.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/recording_edit.h"

namespace sonivera {

// `levels` are dBFS, one per block of `hop` frames. A hop of 0 (never made by
// a scan, but possible in a damaged cache) counts as no levels.
std::vector<Split> detect_splits(std::span<const float> levels, uint64_t hop,
                                 uint32_t sample_rate, const DetectParams& params);

std::vector<Silence> detect_silences(std::span<const float> levels, uint64_t hop,
                                     uint32_t sample_rate, const DetectParams& params);

// Moves `position` to the middle of the quietest block within `radius_secs`,
// and only when that block is strictly quieter than the one under `position`.
uint64_t snap_to_quietest(std::span<const float> levels, uint64_t hop, uint32_t sample_rate,
                          uint64_t position, double radius_secs);

}  // namespace sonivera
