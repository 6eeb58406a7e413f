// The review bar under the transport: how far the review of the current
// recording has come (tracks, confirmed splits, splits to review, the
// current split or the next step) and the detection controls, the silence
// threshold and minimum length with their steppers and Re-detect.
#pragma once

#include "app/views/scan_props.h"
#include "ui/node.h"

namespace sonivera {

// Renders nothing without a current recording or its entry in the cut list.
ui::Node ReviewBar(const ScanProps& p);

}  // namespace sonivera
