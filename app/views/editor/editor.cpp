/*
 * Chooses what the main pane shows from the selection and the recording's scan state. Editor turns
 * the selected index into a path, body turns that path's entry in App.scans into a waiting,
 * progress or failure message, and ready_body shares a finished scan among the panels. ErrorBanner
 * and ApplyCuts read App on their own. The percent helpers also serve the export bar.
 */
#include "app/views/editor/editor.h"

#include <variant>

#include "app/cleaning.h"
#include "app/state.h"
#include "app/video/video_preview.h"
#include "app/views/dialogs/paste_dialog.h"
#include "app/views/export/export_bar.h"
#include "app/views/export/review_bar.h"
#include "app/views/export/track_list.h"
#include "app/views/sidebar/file_name.h"
#include "app/views/sidebar/info.h"
#include "app/views/sidebar/keys.h"
#include "app/views/transport.h"
#include "app/views/waveform/waveform.h"
#include "core/decimal_text.h"
#include "core/error.h"
#include "core/recording_files.h"
#include "core/saturate.h"

namespace sonivera {
namespace {

constexpr const char* kApplyTitle =
    "Save a copy without the cut silence and left-out tracks, and open it. The original stays; ⌘Z right after "
    "removes the copy.";
constexpr const char* kNothingCutTitle = "Nothing is cut in this recording";

ui::Node empty_text(std::string text) { return ui::div().cls("empty").children(std::move(text)); }

ui::Node ready_body(const std::filesystem::path& path, const std::shared_ptr<const Scan>& scan) {
  // The props share ownership of the scan, so it stays alive for the panels even if App.scans
  // drops or replaces its entry.
  const ScanProps props{scan};
  // A video shows its preview in place of the waveform overview. The key is the full path because
  // Editor's own key is just the file name, which two files in different folders can share; the
  // fragment is there to carry it.
  ui::Node picture = is_video_path(path)
                         ? ui::fragment({ui::component(VideoPreview, VideoPreviewProps{path, scan->info.sample_rate})})
                               .key(path_text(path))
                         : ui::component(Overview, props);
  return ui::fragment({ui::component(Info, props), std::move(picture), ui::component(Detail, props),
                       ui::component(Transport, props), ui::component(ReviewBar, props),
                       ui::component(ExportBar, props), ui::component(TrackList, props),
                       ui::component(PasteDialog)});
}

ui::Node body(const std::filesystem::path& path, const std::map<std::filesystem::path, ScanState>& scans) {
  auto found = scans.find(path);
  if (found == scans.end()) return empty_text("Waiting to analyse…");
  // The text uses whole percents and the bar the exact value, so the bar can move between them:
  // 0.425 reads 42% with a width of 42.5%.
  if (const auto* analysing = std::get_if<scan_state::Analysing>(&found->second))
    return ui::div().cls("empty").children(
        "Analysing… " + whole_percent(analysing->fraction) + "%",
        ui::div().cls("progress").children(ui::div().style("width: " + exact_percent(analysing->fraction) + "%")));
  if (const auto* failed = std::get_if<scan_state::Failed>(&found->second))
    return ui::div().cls("empty bad").children("Could not read this file: " + failed->message);
  // Only Ready is left at this point. A further scan state would make std::get throw, so it needs
  // a branch above.
  return ready_body(path, std::get<scan_state::Ready>(found->second).scan);
}

}  // namespace

// A plain cast of a negative or too large float to an integer is undefined in C++, hence
// saturate_cast. 0.999 reads 99, so 100 does not show early.
std::string whole_percent(float fraction) { return std::to_string(saturate_cast<uint32_t>(fraction * 100.0f)); }

std::string exact_percent(float fraction) { return shortest_decimal_f32(fraction * 100.0f); }

ui::Node Editor() {
  const App app = ui::use_context<App>();
  const auto& files = app.files.read();
  const auto selected = app.selected.read();
  const auto& scans = app.scans.read();
  // The banner is placed here too, so an error is visible with no recording selected.
  if (!selected) return ui::fragment({empty_text("No recording selected."), ui::component(ErrorBanner)});
  // An index past the end of the file list draws nothing instead of reading outside the vector.
  if (*selected >= files.size()) return {};
  const std::filesystem::path& path = files[*selected];
  // The key works among siblings, so the keyed fragment sits inside another.
  return ui::fragment({ui::fragment({ui::component(FileName, FileNameProps{path}), body(path, scans),
                                     ui::component(ErrorBanner), ui::component(Keys)})
                           .key(file_name_string(path))});
}

ui::Node ErrorBanner() {
  const App app = ui::use_context<App>();
  const auto& error = app.error.read();
  if (!error) return {};
  // The click comes after this function has returned, so the handler holds its own copy of app; a
  // reference to the local would dangle.
  return ui::div().cls("error").on_click([app](const ui::MouseEvent&) { app.error.set(std::nullopt); }).children(*error);
}

ui::Node ApplyCuts() {
  const App app = ui::use_context<App>();
  // Read only to be told of changes that can change has_cuts.
  (void)app.cutlist.read();
  (void)app.scans.read();
  (void)app.selected.read();
  const auto& cleaning = app.cleaning.read();
  // Progress takes the button's place while cuts are applied, so no second run can be started from
  // here.
  if (cleaning)
    return ui::fragment({ui::span().cls("applying dim").children("Applying cuts… " + whole_percent(cleaning->progress) + "%"),
                         ui::div().cls("progress small").children(
                             ui::div().style("width: " + whole_percent(cleaning->progress) + "%"))});
  const bool enabled = has_cuts(app);
  return ui::button()
      .cls("primary")
      .flag_attr("disabled", !enabled)
      .title(enabled ? kApplyTitle : kNothingCutTitle)
      .on_click([app](const ui::MouseEvent&) { start_apply_cuts(app); })
      .children("✂ Apply cuts");
}

}  // namespace sonivera
