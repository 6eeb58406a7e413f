/*
 * Draws the A/B excerpt's band, taking its range and class from the Preparing or Playing state.
 */
#include "app/views/ab_band.h"

#include <variant>

#include "app/state.h"
#include "app/views/percent_style.h"

namespace sonivera {

ui::Node AbBand(const AbBandProps& p) {
  const App app = ui::use_context<App>();
  const AbState& ab = app.ab.read();
  uint64_t from = 0, to = 0;
  const char* cls = nullptr;
  if (const auto* preparing = std::get_if<ab_state::Preparing>(&ab)) {
    from = preparing->start, to = preparing->end, cls = "ab-window preparing";
  } else if (const auto* playing = std::get_if<ab_state::Playing>(&ab)) {
    from = playing->start, to = playing->end, cls = "ab-window";
  }
  // A null cls means neither state matched; an empty or reversed view is turned away before
  // range_style sees it.
  if (!cls || p.start >= p.end || !range_visible(from, to, p.start, p.end)) return {};
  return ui::div().cls(cls).style(range_style(from, to, p.start, p.end));
}

}  // namespace sonivera
