#include "app/views/export/review_bar.h"

namespace sonivera {

ui::Node ReviewBar(const ScanProps&) { return {}; }

}  // namespace sonivera
