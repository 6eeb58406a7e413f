// The list of the current recording's tracks with their titles.
#pragma once

#include "app/views/scan_props.h"
#include "ui/node.h"

namespace sonivera {

// For now it renders nothing.
ui::Node TrackList(const ScanProps& p);

}  // namespace sonivera
