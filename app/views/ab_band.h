// The A/B excerpt's band over a waveform view, while it is being encoded
// and while it plays.
#pragma once

#include <cstdint>

#include "ui/node.h"

namespace sonivera {

struct AbBandProps {
  uint64_t start = 0;
  uint64_t end = 0;
  bool operator==(const AbBandProps&) const = default;
};

// div.ab-window ("ab-window preparing" while encoding) over the excerpt's
// visible part; nothing while the preview is off or out of view.
ui::Node AbBand(const AbBandProps& p);

}  // namespace sonivera
