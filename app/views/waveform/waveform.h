// The two waveform views of the track editor: the overview of the whole
// recording with the detail view's window on it, and the detail view of
// App.view with its time ruler. Both stack the same layers over the
// drawing, the pointer layer on top.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/views/scan_props.h"
#include "ui/node.h"

namespace sonivera {

ui::Node Overview(const ScanProps& p);
ui::Node Detail(const ScanProps& p);

// The ruler's tick step in seconds: the first of 0.1 s … 600 s that puts at
// most ten steps into the span; 1200 s when none does.
double ruler_step(double span_secs);
// A tick's label: milliseconds without trailing zeros below a 1 s step.
std::string ruler_label(double t, double step);
// div.tick at `percent` of the ruler.
ui::Node ruler_tick(double percent, std::string label);

struct RulerTick {
  double t = 0;        // seconds
  double percent = 0;  // of the view's width
  bool operator==(const RulerTick&) const = default;
};
// The ticks shown for a view from `start_secs` over `span_secs`: the
// multiples of the step up to the view's end, without those from 96 % on.
std::vector<RulerTick> ruler_ticks(double start_secs, double span_secs, double step);

}  // namespace sonivera
