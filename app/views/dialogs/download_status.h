// The sidebar's panels of a URL download: the running download's status
// with its progress bar and Cancel, and the log of how the last one ended,
// with the downloader's output lines on request. Both read the App of the
// context, which the window's tick keeps up to date.
#pragma once

#include <string>

#include "app/download.h"
#include "ui/node.h"

namespace sonivera {

// Nothing while no download runs (App.download absent).
ui::Node DownloadStatus();
// Nothing while App.download_log is absent.
ui::Node DownloadLogPanel();

// One output line of the log. Each line is its own component keyed by its
// position, so a tick that changes nothing in the log re-renders no row.
struct LogLineProps {
  std::string line;
  bool operator==(const LogLineProps&) const = default;
};
ui::Node log_line_item(const LogLineProps& props);

}  // namespace sonivera
