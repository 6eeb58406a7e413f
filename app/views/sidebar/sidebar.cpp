/*
 * Renders the queue of recordings from the application's signals and writes the user's clicks back
 * to them. Sidebar reads the files, scans, edits and exports, boils them down to a dot and a short
 * text per file, and passes these as plain values to sidebar_item components. While walking the
 * same data it counts busy exports and finished files, from which footer picks the export or the
 * cancel button. Beside the render, an effect runs follow_selected_recording to keep the window
 * title and the scroll position on the selection.
 */
#include "app/views/sidebar/sidebar.h"

#include <set>
#include <variant>
#include <vector>

#include "app/exporting.h"
#include "app/opening.h"
#include "app/playback.h"
#include "app/root.h"
#include "app/state.h"
#include "app/views/dialogs/download_status.h"
#include "app/views/editor/editor.h"
#include "app/window_setup.h"
#include "core/error.h"
#include "core/recording_files.h"
#include "platform/window_port.h"

namespace sonivera {
namespace {

constexpr const char* kEdgeTitle = "Drag to resize · double-click to fit the longest name";
constexpr const char* kEmptyHint =
    "Open a folder containing MP3 or WAV recordings, or MP4/MOV videos (⌘O), or a YouTube link (⌘U).";
constexpr const char* kExportDoneTitle = "Export every file marked done (⌘Enter marks one)";
// Constant text: no name of a file ever reaches the script.
constexpr const char* kScrollScript =
    "requestAnimationFrame(() => document.querySelector('.item.selected')?.scrollIntoView({block: 'nearest'}))";

struct Dot {
  const char* cls;
  const char* title;
};

// A file with no edit yet (null) counts as to do. Done and Exported share one dot, but the
// footer's count takes in Done alone, so a file that has been exported keeps its dot and drops out
// of the number on the button.
Dot status_dot(const RecordingEdit* edit) {
  switch (edit ? edit->status : RecordingStatus::Todo) {
    case RecordingStatus::Todo: return {"dot", "to do"};
    case RecordingStatus::InProgress: return {"dot active", "in progress"};
    case RecordingStatus::Done:
    case RecordingStatus::Exported: return {"dot done", "done"};
    case RecordingStatus::Flagged: return {"dot flagged", "flagged"};
  }
  // Reached just for a value outside the enumerators; the switch has no default.
  return {"dot", "to do"};
}

struct Meta {
  std::string cls, text, title;
};

// Returns nothing both for a file without an export and for states not listed here, and the caller
// then falls back to scan_meta. The message of a failed export goes into the tooltip, so the row
// itself stays short.
std::optional<Meta> export_meta(const ExportState* state) {
  if (!state) return std::nullopt;
  using namespace export_state;
  if (std::holds_alternative<Queued>(*state)) return Meta{"item-meta busy", "queued", ""};
  if (std::holds_alternative<Measuring>(*state)) return Meta{"item-meta busy", "measuring…", ""};
  if (std::holds_alternative<LearningNoise>(*state)) return Meta{"item-meta busy", "learning noise…", ""};
  if (std::holds_alternative<InstallingFfmpeg>(*state)) return Meta{"item-meta busy", "installing ffmpeg…", ""};
  if (const auto* e = std::get_if<Exporting>(state))
    return Meta{"item-meta busy", "exporting " + std::to_string(e->track) + "/" + std::to_string(e->of), ""};
  if (const auto* f = std::get_if<Failed>(state)) return Meta{"item-meta bad", "export failed", f->message};
  return std::nullopt;
}

// Picks the text in order of progress: no scan entry, analysing, failed, then ready. Once ready, a
// file without splits shows its duration and one with splits shows how far the review has come.
Meta scan_meta(const ScanState* scan, const RecordingEdit* edit) {
  if (!scan) return {"item-meta", "…", ""};
  if (const auto* a = std::get_if<scan_state::Analysing>(scan))
    return {"item-meta busy", whole_percent(a->fraction) + "%", ""};
  if (const auto* f = std::get_if<scan_state::Failed>(scan)) return {"item-meta bad", "error", f->message};
  // The two earlier states have returned by now, so Ready is what remains; std::get throws on
  // another alternative, so a state added to ScanState needs its own branch above.
  const auto& info = std::get<scan_state::Ready>(*scan).scan->info;
  if (!edit || edit->splits.empty())
    return {"item-meta", format_time(static_cast<double>(info.frames) / static_cast<double>(info.sample_rate)), ""};
  // Splits cut a recording into one more track than there are splits. With 3 confirmed and 2
  // suggested the title says "6 tracks: 3 splits confirmed, 2 to review" and the text "2 to
  // review"; with 3 confirmed and none suggested the text is "4 tracks ✓".
  const auto counts = edit->split_counts();
  const std::string title = std::to_string(counts.confirmed + counts.suggested + 1) + " tracks: " +
                            std::to_string(counts.confirmed) + " splits confirmed, " +
                            std::to_string(counts.suggested) + " to review";
  if (counts.suggested > 0) return {"item-meta todo", std::to_string(counts.suggested) + " to review", title};
  return {"item-meta ok", std::to_string(counts.confirmed + 1) + " tracks ✓", title};
}

// Returns a pointer into the map, or null when the key is missing. The pointer holds as long as
// the entry does, so pass a map that outlives its use, not a temporary.
template <class M>
const typename M::mapped_type* find_in(const M& map, const typename M::key_type& key) {
  auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

// While an export is busy the footer offers just Cancel, so a second batch cannot be started from
// here. Otherwise the export button shows, disabled when no file is marked done.
ui::Node footer(App app, size_t busy, size_t done) {
  if (busy > 0)
    return ui::div().cls("sidebar-foot").children(
        ui::span().cls("dim").children("Exporting " + std::to_string(busy) + " file(s)…"),
        ui::button().on_click([app](const ui::MouseEvent&) { cancel_exports(app); }).children("Cancel"));
  return ui::div().cls("sidebar-foot").children(
      ui::button()
          .cls("primary")
          .title(kExportDoneTitle)
          .flag_attr("disabled", done == 0)
          .on_click([app](const ui::MouseEvent&) { export_done_recordings(app); })
          .children("Export " + std::to_string(done) + " done file(s)", ui::el("kbd").children("⇧⌘E")));
}

}  // namespace

// Renders from its props alone and reads no signal, so that a change elsewhere in the queue leaves
// this row as it is. The trash button sets stop on its click; without it the click would also
// reach the row and select the recording about to be deleted.
ui::Node sidebar_item(const SidebarItemProps& p) {
  const App app = ui::use_context<App>();
  const auto pane = ui::use_context<Signal<Pane>>();
  const std::string name = file_name_string(p.path);
  auto meta = ui::span().cls(p.meta_class).children(p.meta_text);
  // An empty title is left off, so the row has no blank title attribute.
  if (!p.meta_title.empty()) meta = std::move(meta).title(p.meta_title);
  return ui::div()
      .cls(p.selected ? "item selected" : "item")
      .on_click([app, pane, index = p.index](const ui::MouseEvent&) {
        // The index is the one from the render, matching the position in app.files at that time.
        // Showing the Tracks pane afterwards makes a click work from the other panes too.
        select_recording(app, index);
        pane.set(Pane::Tracks);
      })
      .children(ui::span().cls(p.dot_class).title(p.dot_title), ui::span().cls("item-name").title(name).children(name),
                ui::button()
                    .cls("item-trash")
                    .title("Move to the Trash…")
                    .on_click([app, path = p.path](const ui::MouseEvent&) { app.delete_target.set(path); },
                              ui::ListenFlags{.stop = true})
                    .children("🗑"),
                std::move(meta));
}

// Runs as an effect: the reads of selected and files subscribe it, so it runs again when the
// selection or the list changes.
void follow_selected_recording(App app) {
  const auto selected = app.selected.read();
  std::optional<std::string> name;
  if (selected) {
    const auto& files = app.files.read();
    // The index is checked because the selection and the list are separate signals, and an index
    // past the end must not be read. The name then stays empty and window_title receives no name.
    if (*selected < files.size()) name = file_name_string(files[*selected]);
  }
  platform::window_port().set_title(window_title(name));
  // The script waits for the next animation frame, which gives the render time to move the
  // selected class to the new row. With no selected row the ?. makes it do nothing.
  ui::run_script(kScrollScript);
}

ui::Node Sidebar() {
  const App app = ui::use_context<App>();
  ui::use_effect([app] { follow_selected_recording(app); });
  const auto& folder = app.folder.read();
  const auto& files = app.files.read();
  const auto selected = app.selected.read();
  const auto& scans = app.scans.read();
  const auto& recordings = app.cutlist.read().recordings;
  const auto& exports = app.exports.read();

  // busy counts over the whole export map, also for names that are not in the current list, while
  // done counts listed files alone.
  size_t busy = 0, done = 0;
  for (const auto& [name, state] : exports)
    if (is_busy(state)) ++busy;

  std::vector<ui::Node> items;
  items.reserve(files.size());
  // Display texts of distinct paths can coincide (bytes that are not UTF-8);
  // a repeat gets the index in its key, as keys must be unique.
  std::set<std::string> keys;
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& path = files[i];
    const std::string name = file_name_string(path);
    // Edits and exports are looked up by file name, scans by the full path; mixing up the two keys
    // would make the lookup miss and the row fall back to its default text.
    const RecordingEdit* edit = find_in(recordings, name);
    if (edit && edit->status == RecordingStatus::Done) ++done;
    const Dot dot = status_dot(edit);
    // An export's state takes precedence over the scan's. Each Meta that export_meta builds has a
    // class, so an empty class means there was no export text to show.
    Meta meta = export_meta(find_in(exports, name)).value_or(Meta{});
    if (meta.cls.empty()) meta = scan_meta(find_in(scans, path), edit);
    std::string key = path_text(path);
    // If two paths both read "x", the one at index 3 gets the key "x", a line feed and "3". The
    // first keeps its plain key, so a row normally keeps its identity when the list changes around
    // it.
    if (!keys.insert(key).second) key += "\n" + std::to_string(i);
    // selected is an optional: compared with i it is false when nothing is selected, so no row is
    // marked.
    items.push_back(ui::component(sidebar_item, SidebarItemProps{path, i, selected == i, dot.cls, dot.title,
                                                                 std::move(meta.cls), std::move(meta.text),
                                                                 std::move(meta.title)})
                        .key(std::move(key)));
  }

  std::optional<ui::Node> folder_name;
  // A path such as "/" or one that ends in a separator has no last part, and the folder line is
  // then left out.
  if (folder && folder->has_filename()) {
    const std::string last = file_name_string(*folder);
    folder_name = ui::div().cls("folder").title(last).children(last);
  }
  std::optional<ui::Node> hint;
  if (files.empty()) hint = ui::div().cls("hint").children(kEmptyHint);

  // The edge's mousedown sets just a flag; following the pointer is left to whoever reads
  // resizing_sidebar. Its prevent flag stops the browser's default action, which would start a
  // text selection while dragging.
  return ui::el("aside").cls("sidebar").children(
      ui::div()
          .cls("sidebar-edge")
          .title(kEdgeTitle)
          .on_mousedown([app](const ui::MouseEvent&) { app.resizing_sidebar.set(true); },
                        ui::ListenFlags{.prevent = true})
          .on_dblclick([app](const ui::MouseEvent&) { fit_sidebar(app); }),
      ui::component(DownloadStatus), ui::component(DownloadLogPanel), std::move(folder_name),
      ui::div().cls("queue").children(std::move(items)), std::move(hint), footer(app, busy, done));
}

}  // namespace sonivera
