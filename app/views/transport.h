// The bar under the detail waveform: play and pause, the playhead's time
// and the recording's length, the "Preview cuts" switch, the A/B preview's
// status and the detail view's zoom. Each button calls one App action and
// leaves the keyboard focus on itself.
#pragma once

#include <string>

#include "app/views/scan_props.h"
#include "ui/node.h"

namespace sonivera {

ui::Node Transport(const ScanProps& p);
// The A/B preview's state: encoding, or which side plays.
ui::Node AbStatus();

// "{} s view": the seconds rounded to a whole number, halves to even.
std::string zoom_text(double seconds);

}  // namespace sonivera
