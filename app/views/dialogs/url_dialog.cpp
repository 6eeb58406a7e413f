#include "app/views/dialogs/url_dialog.h"

#include <string>

#include "app/download.h"
#include "app/download/run_ytdlp.h"
#include "app/state.h"
#include "app/views/handlers/handlers.h"
#include "core/error.h"
#include "core/text.h"
#include "ui/runtime.h"

namespace sonivera {
namespace {

constexpr const char* kTitle = "Open from URL";
constexpr const char* kAudioText = "The audio is downloaded, converted to WAV and saved in ";
constexpr const char* kVideoText = "The video is downloaded as MP4 (H.264, up to 1080p) and saved in ";
constexpr const char* kSitesText =
    "Works with YouTube and most other video sites. The first time, the downloader (yt-dlp, about 75 MB) is set up "
    "automatically.";
constexpr const char* kPlaceholder = "https://www.youtube.com/watch?v=…";

ui::Node kind_button(Signal<DownloadKind> download_kind, DownloadKind kind, DownloadKind chosen, const char* label) {
  return attach(ui::button().cls(kind == chosen ? "on" : "").children(label), url_kind_click(download_kind, kind));
}

}  // namespace

ui::Node UrlDialog() {
  auto app = ui::use_context<App>();
  auto download_kind = ui::use_signal(DownloadKind::Audio);
  const auto& text = app.url_text.read();
  if (!text) return {};
  const DownloadKind chosen = download_kind.read();
  const bool empty = trim_white_space(*text).empty();

  auto head = ui::div().cls("modal-head").children(
      ui::el("h2").children(kTitle),
      attach(ui::button().cls("modal-close").title("Close").children("×"), url_close(app)));
  auto description =
      ui::el("p").cls("dim").children(chosen == DownloadKind::Video ? kVideoText : kAudioText,
                                      path_utf8(download_dir()) + ". ", kSitesText);
  auto field = attach(ui::input()
                          .cls("url")
                          .attr("type", "url")
                          .attr("spellcheck", "false")
                          .attr("placeholder", kPlaceholder)
                          .on_mounted(focus_on_mount_handler()),
                      url_input(app));
  field = attach(std::move(field), url_keydown(app, download_kind));
  auto actions = ui::div().cls("modal-actions").children(
      attach(ui::button().children("Cancel"), url_close(app)),
      attach(ui::button().cls("primary").flag_attr("disabled", empty).children("Download", ui::el("kbd").children("Enter")),
             url_download_click(app, download_kind)));
  auto body = ui::div().cls("modal-body").children(
      ui::div().cls("segmented").children(kind_button(download_kind, DownloadKind::Audio, chosen, "Audio"),
                                          kind_button(download_kind, DownloadKind::Video, chosen, "Video")),
      std::move(description), std::move(field), std::move(actions));
  auto box = attach(ui::div().cls("modal").children(std::move(head), std::move(body)), stop_click_propagation());
  return attach(ui::div().cls("modal-backdrop").children(std::move(box)), url_close(app));
}

}  // namespace sonivera
