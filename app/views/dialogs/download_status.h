// The sidebar's panels of a running download: its status with the cancel
// button, and the log of the downloader's output.
#pragma once

#include "ui/node.h"

namespace sonivera {

// For now both render nothing.
ui::Node DownloadStatus();
ui::Node DownloadLogPanel();

}  // namespace sonivera
