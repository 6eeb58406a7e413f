#include "hearthframe/ui/library/pipeline_calendar.h"

namespace hearthframe {

ui::Node PipelineCalendar(const LibraryProps&) { return {}; }

}  // namespace hearthframe
