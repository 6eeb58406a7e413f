// The review bar: the current split's actions and the detection steppers.
#pragma once

#include "app/views/scan_props.h"
#include "ui/node.h"

namespace sonivera {

// For now it renders nothing.
ui::Node ReviewBar(const ScanProps& p);

}  // namespace sonivera
