#include "app/download.h"

#include <utility>

#include "app/state.h"

namespace sonivera {

void open_url_dialog(App app) {
  if (app.download.peek()) return;
  app.url_text.set(std::string());
}

// Downloads are not built yet: these change nothing.
void start_download(App, std::string, DownloadKind) {}
void cancel_download(App) {}
void set_download_outcome(App, DownloadOutcome) {}

}  // namespace sonivera
