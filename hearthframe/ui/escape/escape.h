// The Escape key for a modal window: while the window's component is
// mounted, every Escape pressed anywhere on the page calls its close
// handler once. Each window keeps its page listener under a global name of
// its own, so two open windows never share one.
//
//   ui::Node MyWindow(const MyWindowProps& p) {
//     hearthframe::use_escape(p.on_close);  // first, on every render
//     ...
#pragma once

#include <string>

#include "ui/node.h"
#include "ui/task.h"

namespace hearthframe {

// Hook: call once per render. The first render starts watch_escape_key and
// registers the clean-up that takes the listener off the page when the
// component goes.
void use_escape(ui::Callback<> on_close);

// Hook: "_hearthEscape{n}", n drawn once per component from a process-wide
// counter that starts at 0 and is never reset.
std::string escape_listener_name();

// Puts a keydown listener on the page under `name` (replacing one left
// there) and calls `on_close` once per Escape it reports, until the script
// ends.
ui::Task<void> watch_escape_key(std::string name, ui::Callback<> on_close);

}  // namespace hearthframe
