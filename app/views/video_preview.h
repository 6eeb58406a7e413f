// The picture of a video recording, in step with the sound; it takes the
// overview waveform's place in the editor.
#pragma once

#include <cstdint>
#include <filesystem>

#include "ui/node.h"

namespace sonivera {

struct VideoPreviewProps {
  std::filesystem::path path;
  uint32_t sample_rate = 0;
  bool operator==(const VideoPreviewProps&) const = default;
};

// For now an empty div.video-preview.
ui::Node VideoPreview(const VideoPreviewProps& p);

}  // namespace sonivera
