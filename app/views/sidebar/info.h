// The chips of facts about the current recording above its waveform: codec,
// bit rate, sample rate, channels, duration and size.
#pragma once

#include <string>
#include <vector>

#include "app/views/scan_props.h"
#include "ui/node.h"

namespace sonivera {

ui::Node Info(const ScanProps& p);

// The chips' texts in order; three (codec, duration, size) without sound.
std::vector<std::string> info_chips(const SourceInfo& info);

}  // namespace sonivera
