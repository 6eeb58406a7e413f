/*
 * Maps pointer and wheel events on a waveform to frames and passes them to App's seek, split drag,
 * pan and zoom actions. The layer's rectangle is measured asynchronously into a signal, and the
 * handlers peek at the latest one when an event arrives. A press decides between grabbing a split
 * and seeking; later moves follow App's split_drag state first, then the held button, and
 * otherwise update the hover cursor.
 */
#include "app/views/waveform/interact.h"

#include <algorithm>
#include <cmath>

#include "app/playback.h"
#include "app/review.h"
#include "app/state.h"
#include "core/saturate.h"

namespace sonivera {
namespace {

constexpr double kGrabPixels = 6;

// At least 1, so an unmeasured or collapsed layer never causes a division by zero.
double layer_width(const LayerRect& rect) { return std::fmax(rect.width, 1); }
// The order is checked first because the unsigned difference would wrap to a huge count for a
// reversed range.
double frame_count(const InteractProps& p) { return p.end > p.start ? static_cast<double>(p.end - p.start) : 0; }

// The split within reach of pointer x; none in the overview.
std::optional<size_t> split_at_pointer(App app, const InteractProps& p, const LayerRect& rect, double x) {
  if (!p.grab_splits || p.end <= p.start) return std::nullopt;
  return split_near(app, pointer_frame(p, rect, x), grab_distance(p, rect));
}

}  // namespace

// With frames 1000 to 5000 on a layer at left 100 and width 800, x 300 is a quarter of the way and
// gives frame 2000. Positions outside the layer clamp to its ends.
uint64_t pointer_frame(const InteractProps& p, const LayerRect& rect, double x) {
  const double f = std::clamp((x - rect.left) / layer_width(rect), 0.0, 1.0);
  // NaN (a NaN pointer) clamps to NaN, which the saturating cast makes 0.
  const uint64_t offset = saturate_cast<uint64_t>(frame_count(p) * f);
  // A very large count can round up when converted to double, so the offset is capped to the exact
  // integer length.
  return p.start + std::min(offset, p.end > p.start ? p.end - p.start : 0);
}

// The reach grows as the view zooms out: 48000 frames across 800 pixels make it 360 frames.
uint64_t grab_distance(const InteractProps& p, const LayerRect& rect) {
  return saturate_cast<uint64_t>(kGrabPixels * frame_count(p) / layer_width(rect));
}

// A delta of 80 on a layer 800 pixels wide pans a 4000-frame view by 400 frames; the sign carries
// the direction.
int64_t wheel_pan(const InteractProps& p, const LayerRect& rect, double dx, double dy) {
  const double d = std::fabs(dx) > std::fabs(dy) ? dx : dy;
  return saturate_cast<int64_t>(d / layer_width(rect) * frame_count(p));
}

// Both parameters are taken by value, so the coroutine holds its own copies while it waits for the
// rectangle.
ui::Task<void> measure_on_mount(ui::Element element, ui::Signal<LayerRect> layer_rect) {
  auto rect = co_await element.client_rect();
  if (rect) layer_rect.set({rect->x, rect->width});
}

ui::Node Interact(const InteractProps& p) {
  const App app = ui::use_context<App>();
  auto layer_rect = ui::use_signal(LayerRect{});
  auto layer_element = ui::use_signal(std::optional<ui::Element>{});
  auto hover_split = ui::use_signal(false);

  auto measure = [layer_rect, layer_element] {
    // Does nothing until the mount handler has stored an element.
    if (const auto& element = layer_element.peek()) ui::spawn(measure_on_mount(*element, layer_rect));
  };
  return ui::div()
      .cls(hover_split.read() ? "seek-layer grab" : "seek-layer")
      .on_mounted([layer_element, measure](ui::Element e) {
        // Stored before measuring, since measure takes the element from this signal.
        layer_element.set(e);
        measure();
      })
      .on_resize(measure)
      .on_mousedown([app, p, layer_rect](const ui::MouseEvent& e) {
        const LayerRect& rect = layer_rect.peek();
        // A grabbed split returns before the seek, so pressing a mark leaves the playhead where it
        // is.
        if (auto split = split_at_pointer(app, p, rect, e.client_x)) {
          begin_split_drag(app, *split);
          return;
        }
        seek(app, pointer_frame(p, rect, e.client_x), p.recentre);
      })
      .on_mousemove([app, p, layer_rect, hover_split](const ui::MouseEvent& e) {
        const LayerRect& rect = layer_rect.peek();
        // A drag in progress is tested before scrubbing; otherwise the same held button would seek
        // instead of moving the split.
        if (app.split_drag.peek()) {
          if (e.primary_held())
            drag_split(app, pointer_frame(p, rect, e.client_x));
          else
            end_split_drag(app);  // the button came up outside the layer
          return;
        }
        if (e.primary_held()) {
          seek(app, pointer_frame(p, rect, e.client_x), false);  // scrubbing never recentres
          return;
        }
        const bool near = split_at_pointer(app, p, rect, e.client_x).has_value();
        // Set just on a change, so moving within or away from a mark's reach does not render the
        // layer again.
        if (near != hover_split.peek()) hover_split.set(near);
      })
      .on_mouseup([app](const ui::MouseEvent&) { end_split_drag(app); })
      .on_mouseleave([app, hover_split](const ui::MouseEvent&) {
        end_split_drag(app);
        hover_split.set(false);
      })
      .on_wheel([app, p, layer_rect](const ui::WheelEvent& e) {
        if (e.mods.command()) {
          // The factors are reciprocals, so one step out and one step in cancel: 1.25 × 0.8 = 1.
          zoom(app, e.dy > 0 ? 1.25 : 0.8);
          return;
        }
        pan_view(app, wheel_pan(p, layer_rect.peek(), e.dx, e.dy));
      });
}

}  // namespace sonivera
