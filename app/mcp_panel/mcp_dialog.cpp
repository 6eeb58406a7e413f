#include "app/mcp_panel/mcp_dialog.h"

#include "app/state.h"
#include "app/views/handlers/handlers.h"
#include "hearthframe/ui/connect/connect_window.h"
#include "ui/runtime.h"

namespace sonivera {
namespace {

constexpr const char* kIntro =
    "Ask Claude to split your recordings: find the tracks, confirm or move splits, name the tracks from a tracklist, "
    "leave out the talk between songs, export, or download a recording from a link. It edits the same cutlists as "
    "this window, and what it changes shows up here within a second.";
constexpr const char* kExample =
    "“What’s in my recordings folder?”, or “Split live.mp3, name the tracks from this setlist and export them as MP3.”";

}  // namespace

ui::Node McpDialog() {
  auto app = ui::use_context<App>();
  if (!app.mcp_open.read()) return {};
  return ui::component(hearthframe::ConnectWindow,
                       hearthframe::ConnectWindowProps{.intro = kIntro, .prompt = kExample, .on_close = mcp_dialog_close(app)});
}

}  // namespace sonivera
