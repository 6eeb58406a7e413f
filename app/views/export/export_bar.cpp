#include "app/views/export/export_bar.h"

namespace sonivera {

ui::Node ExportBar(const ScanProps&) { return {}; }

}  // namespace sonivera
