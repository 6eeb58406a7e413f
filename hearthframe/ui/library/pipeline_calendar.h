// The "Calendar" pane: a month grid of the library's dated items.
#pragma once

#include "hearthframe/ui/library/library_hook.h"

namespace hearthframe {

// For now it renders nothing.
ui::Node PipelineCalendar(const LibraryProps& props);

}  // namespace hearthframe
