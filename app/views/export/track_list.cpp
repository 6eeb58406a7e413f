#include "app/views/export/track_list.h"

namespace sonivera {

ui::Node TrackList(const ScanProps&) { return {}; }

}  // namespace sonivera
