// Playback and view actions on the current recording.
#pragma once

#include <vector>

#include "audio/player.h"

namespace sonivera {

struct App;

// The frame ranges playback jumps over. Read inside the root component's
// memo, so what it reads subscribes it. For now there are none.
std::vector<FrameInterval> skip_ranges(App app);

}  // namespace sonivera
