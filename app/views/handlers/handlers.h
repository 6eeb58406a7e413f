// What the controls of the export bar, the review bar, the track list, the
// title editor and the dialogs do. The components lay the controls out and
// attach these handlers; each turns one event into one App action or signal
// write. A handler carries what the page must do with its event at once
// (stop it, prevent its default), so a component cannot forget it:
//
//   attach(ui::button().cls("drop-toggle").children("✕"), track_row_drop_click(app, index))
//   ui::input().cls("title-input").on_mounted(focus_on_mount_handler())
//
// Selects, fields and dialogs give the keyboard focus back to the
// application (focus_main) when they are done; key-downs of fields and
// dialogs never reach the window's shortcuts and keep the browser's typing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/download.h"
#include "app/state.h"
#include "ui/events.h"
#include "ui/node.h"
#include "ui/reactive.h"
#include "ui/runtime.h"
#include "ui/task.h"

namespace sonivera {

// One listener of an element: the event, the page's flags and key rules,
// and the call.
struct Handler {
  ui::EventKind kind = ui::EventKind::Click;
  std::function<void(const ui::EventData&)> fn;
  ui::ListenFlags flags;
  std::vector<ui::KeyRule> rules;  // key-down only
};

// The element with the handler's listener.
ui::Node attach(ui::Node element, Handler handler);

// ---- Export bar ----

// Opens the paste dialog with an empty text.
Handler paste_tracklist_click(App app);
// Selects whose option values are positions in offered_profiles,
// offered_normalizations, offered_denoise_levels and offered_video_crfs.
// A value that is no position in the table sets nothing.
Handler profile_change(App app);
Handler loudness_change(App app);
Handler noise_change(App app);
Handler video_quality_change(App app);
Handler ab_click(App app);
Handler export_click(App app);
// Shows the folder of the finished export the bar was rendered from.
Handler show_folder_click(App app, std::filesystem::path folder);

// ---- Review bar: the detection steppers and Re-detect; the focus stays ----

Handler threshold_down_click(App app);
Handler threshold_up_click(App app);
Handler min_silence_down_click(App app);
Handler min_silence_up_click(App app);
Handler redetect_click(App app);

// ---- Track list ----

// Plays the row's track.
Handler track_row_play_click(App app, size_t track);
// The row's buttons; their clicks do not reach the row.
Handler track_row_title_click(App app, size_t track);
Handler track_row_drop_click(App app, size_t track);
// Keeps clicks inside an element (a dialog's box, the title field) from
// reaching the container.
Handler stop_click_propagation();

// For on_mounted: the element asks for the keyboard focus once; whether it
// got it does not matter.
std::function<void(ui::Element)> focus_on_mount_handler();
ui::Task<void> focus_on_mount(ui::Element element);

// Keeps the current track's row in view: called in the track list's render,
// it creates an effect that runs whenever the memo's track changes.
void scroll_current_track(const ui::Memo<std::optional<size_t>>& current_track);

// ---- Title editor ----

// A title editor's row and its local signals, made when it mounts: the text
// typed (starting as the track's title), the suggested title, and whether
// it has already committed or cancelled.
struct TitleEditorState {
  size_t track = 0;
  size_t tracks = 0;  // of the recording
  Signal<std::string> typed_title;
  Signal<std::string> suggestion;
  Signal<bool> finished;

  bool operator==(const TitleEditorState&) const = default;
};

Handler title_input(TitleEditorState editor);
// Enter stores and opens the next row's editor; Tab stores, taking the
// suggestion when the field is empty, and moves on (Shift+Tab backwards);
// Escape closes without storing.
Handler title_keydown(App app, TitleEditorState editor);
// Stores what was typed and closes, unless the editor already finished.
Handler title_blur(App app, TitleEditorState editor);
// Stores the title at most once in the editor's life and opens the editor
// of `next`, or gives the focus back when there is none.
void title_commit(App app, const TitleEditorState& editor, bool accept_suggestion, std::optional<size_t> next);

// ---- Paste dialog ----

Handler paste_close(App app);
Handler paste_input(App app);
// ⌘Enter applies; Escape closes; plain Enter adds a line.
Handler paste_keydown(App app);
Handler apply_titles_click(App app);
// Gives the pasted titles to the tracks, when there is a text; closes.
void paste_apply(App app);

// ---- Delete dialog ----

Handler delete_close(App app);
// Enter confirms; Escape closes.
Handler delete_keydown(App app);
// On the dialog's other buttons (Cancel, ×): their keys stay with them, so
// Enter presses the button instead of confirming; Escape closes.
Handler delete_button_keydown(App app);
Handler confirm_delete_click(App app);
// Closes the dialog and gives the focus back, then moves the recording to
// the Trash.
void delete_confirm(App app);

// ---- Link dialog ----

Handler url_close(App app);
// The dialog's kind choice, a local signal that outlives its openings.
Handler url_kind_click(Signal<DownloadKind> download_kind, DownloadKind kind);
Handler url_input(App app);
// Enter downloads; Escape closes.
Handler url_keydown(App app, Signal<DownloadKind> download_kind);
Handler url_download_click(App app, Signal<DownloadKind> download_kind);
// Closes the dialog, then downloads the text as typed (start_download
// reports a bad link).
void url_download(App app, Signal<DownloadKind> download_kind);

// ---- Download status, log and the agent connection dialog ----

Handler download_cancel_click(App app);
// Shows or hides the log's lines.
Handler download_log_toggle(App app);
Handler download_log_close(App app);
// The connection window's close callback.
std::function<void()> mcp_dialog_close(App app);

}  // namespace sonivera
