// Playback and view actions on the current recording.
#pragma once

#include <vector>

#include "core/frame_range.h"

namespace sonivera {

struct App;

// The frame ranges playback jumps over. Read inside the root component's
// memo, so what it reads subscribes it. For now there are none.
std::vector<FrameRange> skip_ranges(App app);

}  // namespace sonivera
