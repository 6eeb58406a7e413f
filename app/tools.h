// The outside programs the application installs on first use, in a tools
// folder of its own.
#pragma once

#include <filesystem>

#include "audio/audio_source.h"
#include "core/error.h"

namespace sonivera {

// Verbolan/tools in the local data folder, else in the current folder. Not
// created here.
std::filesystem::path tools_dir();

// The path of ffmpeg in the tools folder, installing it first when missing.
Result<std::filesystem::path> ensure_ffmpeg(const std::filesystem::path& tools, const ProgressFn& progress,
                                            const CancelCheck& cancelled);

}  // namespace sonivera
