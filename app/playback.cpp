#include "app/playback.h"

#include "app/state.h"

namespace sonivera {

std::vector<FrameRange> skip_ranges(App) { return {}; }

}  // namespace sonivera
