// The playhead's line over a waveform view: the only layer that moves while
// playing, so it is a component of its own and the views around it stay.
#pragma once

#include <cstdint>

#include "ui/node.h"

namespace sonivera {

struct PlayheadProps {
  uint64_t start = 0;
  uint64_t end = 0;
  bool operator==(const PlayheadProps&) const = default;
};

// div.playhead while App.playhead lies from start to end, both included.
ui::Node Playhead(const PlayheadProps& p);

}  // namespace sonivera
