// The drawing of a recording's sound between two frames: an svg outline of
// the peak columns, stretched to its element. The overview and the detail
// view both draw with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/peaks.h"
#include "audio/scan.h"
#include "ui/node.h"

namespace sonivera {

// Fixed whatever the element's width, so a render's work is bounded.
inline constexpr size_t kWaveColumns = 1600;

struct WaveProps {
  std::shared_ptr<const Scan> scan;
  uint64_t start = 0;
  uint64_t end = 0;
  bool operator==(const WaveProps&) const = default;
};

// svg.wave with its centre line and the outline path.
ui::Node Wave(const WaveProps& p);

// The outline's path text: the maxima left to right, the minima back, each
// 0.3 units off the axis, then "Z".
std::string wave_path(const std::vector<ColumnPeak>& columns);

}  // namespace sonivera
