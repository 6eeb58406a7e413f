// The picture of a video recording above the detail waveform: a muted
// <video> of the page that follows the playhead while the audio engine
// plays the sound. The file reaches the page from the loopback media server,
// else through the window's "/media/…" route; when neither works a line
// says so and the sound plays and splits as usual.
//
// The page keeps the picture in step through window.soniveraVideo, a script
// evaluated once per mounted preview; the preview's effect tells it the
// playhead's time, hard (jump now) on a new load, a new play state or a
// jump of the playhead, else softly at most every 0.25 s while playing.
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

// The editor mounts one per recording, keyed by the path's display text;
// the file, its sound offset and the rate are taken once, at mount.
ui::Node VideoPreview(const VideoPreviewProps& p);

}  // namespace sonivera
