// Chooses the source of a recording: the exact-seeking MP3 source when the
// scan gave an MP3 index, silence for a video without sound, otherwise the
// general decoder.
#pragma once

#include <filesystem>
#include <memory>

#include "audio/audio_source.h"
#include "audio/mp3_index.h"
#include "core/error.h"

namespace sonivera {

Result<std::unique_ptr<AudioSource>> open_source(const std::filesystem::path& path,
                                                 std::shared_ptr<const Mp3Index> mp3 = nullptr);

}  // namespace sonivera
