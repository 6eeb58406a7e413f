// The export bar under the review surface: format, loudness, noise and video settings and the export button.
#pragma once

#include "app/views/scan_props.h"
#include "ui/node.h"

namespace sonivera {

// For now it renders nothing.
ui::Node ExportBar(const ScanProps& p);

}  // namespace sonivera
