// The outside programs the application installs on first use, in a tools
// folder of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "audio/audio_source.h"
#include "core/error.h"
#include "core/frame_range.h"

namespace sonivera {

// Verbolan/tools in the local data folder, else in the current folder. Not
// created here.
std::filesystem::path tools_dir();

// The path of ffmpeg in the tools folder, installing it first when missing.
Result<std::filesystem::path> ensure_ffmpeg(const std::filesystem::path& tools, const ProgressFn& progress,
                                            const CancelCheck& cancelled);

// Joins the kept frame ranges of a video (picture, and sound when it has
// any) into one MP4 at `output` through ffmpeg.
Status write_cleaned_video(const std::filesystem::path& ffmpeg, const std::filesystem::path& source,
                           double sound_offset_secs, uint32_t sample_rate, std::span<const FrameRange> keep,
                           const std::filesystem::path& output, uint8_t crf, const ProgressFn& progress);

}  // namespace sonivera
