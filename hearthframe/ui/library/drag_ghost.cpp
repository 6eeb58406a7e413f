/*
 * Turns the drag's pointer position into an inline-styled div, or an empty node while there is no
 * position.
 */
#include "hearthframe/ui/library/drag_ghost.h"

#include "core/decimal_text.h"

namespace hearthframe {

ui::Node DragGhost(const DragGhostProps& p) {
  const auto at = p.at.read();
  if (!at) return {};
  // A pointer at x 300 with dx 12 gives left: 288px, so the grabbed spot stays under the pointer.
  return ui::div()
      .cls(p.cls)
      .style("position: fixed; left: " + sonivera::shortest_decimal(at->x - p.dx) +
             "px; top: " + sonivera::shortest_decimal(at->y - p.dy) + "px; pointer-events: none;")
      .children(p.label);
}

}  // namespace hearthframe
