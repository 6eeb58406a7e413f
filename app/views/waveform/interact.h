// The transparent pointer layer on top of a waveform view: a press seeks or
// grabs a split mark, a move with the button held drags the split or
// scrubs, hovering near a mark shows the grab cursor, and the wheel pans
// or, with Ctrl or Meta, zooms. Positions map to frames through the layer's
// own client rectangle, measured on mount and on every resize.
#pragma once

#include <cstdint>
#include <optional>

#include "ui/node.h"
#include "ui/reactive.h"
#include "ui/runtime.h"
#include "ui/task.h"

namespace sonivera {

struct InteractProps {
  uint64_t start = 0;
  uint64_t end = 0;
  bool recentre = false;     // a press seeks with the view centred there (overview)
  bool grab_splits = false;  // split marks can be hit and dragged (detail)
  bool operator==(const InteractProps&) const = default;
};

// The layer's left edge and width in CSS pixels, as last measured.
struct LayerRect {
  double left = 0;
  double width = 1;
  bool operator==(const LayerRect&) const = default;
};

ui::Node Interact(const InteractProps& p);

// The frame under pointer x: start + n × the clamped fraction of the width.
uint64_t pointer_frame(const InteractProps& p, const LayerRect& rect, double x);
// Six pixels' worth of frames, the reach of a split mark.
uint64_t grab_distance(const InteractProps& p, const LayerRect& rect);
// The pan of a wheel movement in frames: the dominant delta (dy on a tie)
// as a fraction of the width of the view's frames.
int64_t wheel_pan(const InteractProps& p, const LayerRect& rect, double dx, double dy);

// Asks the element for its client rectangle; a failure keeps the old one.
ui::Task<void> measure_on_mount(ui::Element element, ui::Signal<LayerRect> layer_rect);

}  // namespace sonivera
