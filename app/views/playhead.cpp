/*
 * Draws the playhead as a single div placed by percentage, and subscribes to App.playhead so that
 * it renders again as the position moves.
 */
#include "app/views/playhead.h"

#include "app/state.h"
#include "app/views/percent_style.h"

namespace sonivera {

ui::Node Playhead(const PlayheadProps& p) {
  const App app = ui::use_context<App>();
  const uint64_t at = app.playhead.read();
  // An empty range stops here, which keeps the division in frame_percent away from zero.
  if (p.start >= p.end || at < p.start || at > p.end) return {};
  return ui::div().cls("playhead").style(point_style(frame_percent(at, p.start, p.end)));
}

}  // namespace sonivera
