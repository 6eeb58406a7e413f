// The track editor of the current recording, the main pane of "Tracks": the
// file-name header, then the analysis state or the whole review surface,
// then the error banner and the keyboard help. The recording's subtree is
// keyed by its file name, so every local state starts afresh for another
// recording.
#pragma once

#include <string>

#include "ui/node.h"

namespace sonivera {

ui::Node Editor();
// App.error as div.error; a click dismisses it.
ui::Node ErrorBanner();
// The header's "✂ Apply cuts" button, or the progress of the running one.
ui::Node ApplyCuts();

// A fraction as the progress texts show it: f × 100 truncated to a whole
// number ("42"), and f × 100 as a 32-bit float in its shortest form ("42.5").
std::string whole_percent(float fraction);
std::string exact_percent(float fraction);

}  // namespace sonivera
