// The floating copy of a calendar entry that follows the pointer while the
// entry is dragged to another day. It reads the pointer's signal itself, so
// a move of the mouse renders the ghost again and nothing else.
#pragma once

#include <optional>
#include <string>

#include "ui/node.h"
#include "ui/reactive.h"

namespace hearthframe {

// A point in the page's client coordinates, CSS pixels.
struct ClientPoint {
  double x = 0;
  double y = 0;
  bool operator==(const ClientPoint&) const = default;
};

struct DragGhostProps {
  std::string cls;    // the entry's classes, with "hearth-cal-ghost"
  std::string label;  // the item's title
  ui::Signal<std::optional<ClientPoint>> at;  // the pointer; none hides the ghost
  double dx = 0;      // where the entry was grabbed, from its corner
  double dy = 0;
  bool operator==(const DragGhostProps&) const = default;
};

// Nothing while `at` is none; else a div fixed at the pointer less the grab
// offset, which takes no pointer events, so the days under it still hear
// the mouse.
ui::Node DragGhost(const DragGhostProps& props);

}  // namespace hearthframe
