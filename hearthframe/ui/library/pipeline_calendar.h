// The "Calendar" pane: a month grid of the shared media library, every dated
// item an entry on its day in its status colour. The user pages through the
// months, opens an item by clicking its entry, and moves a media item (not a
// post, whose date its own application keeps) to another day by dragging
// its entry there, keeping its time of day, or through a small form that
// sets the day and, optionally, the time. Every move goes through the store
// and ends with a reload of the whole list. The date rules are in
// calendar_dates.h, the dragged copy in drag_ghost.h.
#pragma once

#include "hearthframe/ui/library/library_hook.h"

namespace hearthframe {

ui::Node PipelineCalendar(const LibraryProps& props);

}  // namespace hearthframe
