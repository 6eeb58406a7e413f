/*
 * Both panels return an empty node, so neither draws anything.
 */
#include "app/views/dialogs/download_status.h"

namespace sonivera {

ui::Node DownloadStatus() { return {}; }
ui::Node DownloadLogPanel() { return {}; }

}  // namespace sonivera
