// Facts of MP4, M4V and MOV files read straight from their boxes, without
// the decoder: whether a video has no sound track (and then its length), and
// where its sound starts by its edit list. Nothing here reports an error: a
// file that is not such a container gives none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sonivera {

// The payload of the file's top-level "moov" box.
std::optional<std::vector<uint8_t>> find_moov(const std::filesystem::path& path);

// The handler type ("vide", "soun", ...) of every track of a moov payload, in
// order; a track without one contributes nothing.
std::vector<std::string> handler_types(std::span<const uint8_t> moov);

// Seconds, when the file is a video without a sound track.
std::optional<double> silent_video_duration(const std::filesystem::path& path);

// Seconds at which the first sound track with an edit list starts.
std::optional<double> mp4_sound_start_offset(const std::filesystem::path& path);

}  // namespace sonivera
