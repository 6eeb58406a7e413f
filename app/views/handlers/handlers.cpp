/*
 * Turns page events into App actions and signal writes. The small builders wrap a callable in a
 * Handler with its event kind and flags, and attach hangs it on an element, with key-downs on a
 * route of their own. Closures hold the App and signals by value, because they run long after the
 * render that made them. Event code peeks at signals instead of reading them. The dialogs' closing
 * helpers clear the signal that holds the dialog open and then return the focus, while the title
 * editor's key and blur handlers share one flag that lets only the first ending count.
 */
#include "app/views/handlers/handlers.h"

#include <utility>

#include "app/ab.h"
#include "app/audition.h"
#include "app/delete_and_rename.h"
#include "app/exporting.h"
#include "app/redetection.h"
#include "app/track_titles.h"
#include "core/export_settings.h"
#include "core/text.h"

namespace sonivera {
namespace {

// Waiting for the next animation frame gives the page time to move the "current" class to the new
// row. With block 'nearest' a row already in view does not move, and the ?. covers a list without
// a current row.
constexpr const char* kScrollCurrentTrack =
    "requestAnimationFrame(() => document.querySelector('.track.current')?.scrollIntoView({block: 'nearest'}))";

// Field and dialog keys never reach the window's shortcuts.
constexpr ui::ListenFlags kStop{.stop = true};

Handler on_click(std::function<void()> fn, ui::ListenFlags flags = {}) {
  return {ui::EventKind::Click, [fn = std::move(fn)](const ui::EventData&) { fn(); }, flags, {}};
}

Handler on_value(ui::EventKind kind, std::function<void(const std::string&)> fn) {
  return {kind, [fn = std::move(fn)](const ui::EventData& e) { fn(e.value.value); }, {}, {}};
}

// Every key-down built here stops at its element, even when the callback ignores the key. Stopping
// does not prevent the browser's default; a key that needs that must bring a rule, as Tab does in
// the title editor.
Handler on_key(std::function<void(const ui::KeyEvent&)> fn, std::vector<ui::KeyRule> rules = {}) {
  return {ui::EventKind::KeyDown, [fn = std::move(fn)](const ui::EventData& e) { fn(e.key); }, kStop,
          std::move(rules)};
}

// A select's change: the option's position in `table`, read as digits with
// at most one leading "+"; anything else, or a position past the table's
// end, sets nothing. The focus goes back either way, so that the shortcuts
// work again after the select had it.
template <class Table, class Set>
Handler option_change(App app, const Table& table, Set set) {
  // The table is captured by reference, so it must outlive the handler; a temporary would dangle.
  // With three entries, "2" sets the last one and "3" sets nothing.
  return on_value(ui::EventKind::Change, [app, &table, set](const std::string& value) {
    if (auto index = parse_decimal_u64(value); index && *index < table.size()) set(app, table[*index]);
    focus_main(app);
  });
}

// The dialog counts as open while paste_text holds a value, even an empty string, so closing has
// to store nullopt and not an empty text.
void close_paste(App app) {
  app.paste_text.set(std::nullopt);
  focus_main(app);
}

void close_delete(App app) {
  app.delete_target.set(std::nullopt);
  focus_main(app);
}

void close_url(App app) {
  app.url_text.set(std::nullopt);
  focus_main(app);
}

// The finished flag is set before the editor closes. Losing the field or the focus can raise a
// blur, and title_blur would otherwise store the very text that Escape gave up.
void cancel_title(App app, const TitleEditorState& editor) {
  if (editor.finished.peek()) return;
  editor.finished.set(true);
  app.editing_title.set(std::nullopt);
  focus_main(app);
}

// With three tracks, forward from 0 gives 1 and forward from 2 gives none; backwards from 2 gives
// 1 and from 0 none. The zero test comes before the subtraction because the unsigned index would
// wrap.
std::optional<size_t> next_track(const TitleEditorState& editor, bool backwards) {
  if (backwards) {
    if (editor.track == 0) return std::nullopt;
    return editor.track - 1;
  }
  if (editor.track + 1 < editor.tracks) return editor.track + 1;
  return std::nullopt;
}

}  // namespace

// Key-downs are registered through on_keydown, whose callback gets a bare KeyEvent. It is wrapped
// into an EventData with only the kind and key filled in, so that fn keeps one signature for all
// kinds. Rules are passed on in this branch alone; on any other kind they are dropped.
ui::Node attach(ui::Node element, Handler handler) {
  if (handler.kind == ui::EventKind::KeyDown)
    return std::move(element).on_keydown(
        [fn = std::move(handler.fn)](const ui::KeyEvent& key) {
          ui::EventData e;
          e.kind = ui::EventKind::KeyDown;
          e.key = key;
          fn(e);
        },
        std::move(handler.rules), handler.flags);
  return std::move(element).on(handler.kind, std::move(handler.fn), handler.flags);
}

// ---- Export bar ----

Handler paste_tracklist_click(App app) {
  return on_click([app] { app.paste_text.set(std::string()); });
}

Handler profile_change(App app) { return option_change(app, offered_profiles, set_profile); }
Handler loudness_change(App app) { return option_change(app, offered_normalizations, set_normalize); }
Handler noise_change(App app) { return option_change(app, offered_denoise_levels, set_denoise); }
Handler video_quality_change(App app) { return option_change(app, offered_video_crfs, set_video_quality); }

Handler ab_click(App app) {
  return on_click([app] { toggle_ab(app); });
}

Handler export_click(App app) {
  return on_click([app] { export_current_recording(app); });
}

Handler show_folder_click(App app, std::filesystem::path folder) {
  return on_click([app, folder = std::move(folder)] { reveal_folder(app, folder); });
}

// ---- Review bar ----

Handler threshold_down_click(App app) {
  return on_click([app] { lower_threshold(app); });
}
Handler threshold_up_click(App app) {
  return on_click([app] { raise_threshold(app); });
}
Handler min_silence_down_click(App app) {
  return on_click([app] { shorten_min_silence(app); });
}
Handler min_silence_up_click(App app) {
  return on_click([app] { lengthen_min_silence(app); });
}
Handler redetect_click(App app) {
  return on_click([app] { redetect(app); });
}

// ---- Track list ----

Handler track_row_play_click(App app, size_t track) {
  return on_click([app, track] { play_track(app, track); });
}

Handler track_row_title_click(App app, size_t track) {
  return on_click([app, track] { app.editing_title.set(track); }, kStop);
}

Handler track_row_drop_click(App app, size_t track) {
  return on_click([app, track] { toggle_part_cut(app, track); }, kStop);
}

Handler stop_click_propagation() {
  // The call is empty on purpose: the listener exists for its stop flag.
  return on_click([] {}, kStop);
}

ui::Task<void> focus_on_mount(ui::Element element) {
  (void)co_await element.focus();
}

std::function<void(ui::Element)> focus_on_mount_handler() {
  // The focus request has to be awaited, but the mount callback is an ordinary function, so the
  // wait runs as a spawned task.
  return [](ui::Element element) { ui::spawn(focus_on_mount(element)); };
}

void scroll_current_track(const ui::Memo<std::optional<size_t>>& current_track) {
  ui::use_effect([current_track] {
    // The value is not used, since the script finds the row by its class. The read subscribes the
    // effect to the memo; without it a change of track would not run the script again.
    current_track.read();
    ui::run_script(kScrollCurrentTrack);
  });
}

// ---- Title editor ----

Handler title_input(TitleEditorState editor) {
  return on_value(ui::EventKind::Input, [editor](const std::string& value) { editor.typed_title.set(value); });
}

Handler title_keydown(App app, TitleEditorState editor) {
  // Tab would move the focus out of the field.
  ui::KeyRule tab;
  tab.keys = {"Tab"};
  tab.prevent = true;
  return on_key(
      [app, editor](const ui::KeyEvent& e) {
        // Shift matters for Tab only. Shift+Enter stores and moves forward just as Enter does.
        if (e.key == "Enter")
          title_commit(app, editor, false, next_track(editor, false));
        else if (e.key == "Tab")
          title_commit(app, editor, true, next_track(editor, e.mods.shift));
        else if (e.key == "Escape")
          cancel_title(app, editor);
      },
      {tab});
}

Handler title_blur(App app, TitleEditorState editor) {
  return {ui::EventKind::Blur,
          [app, editor](const ui::EventData&) { title_commit(app, editor, false, std::nullopt); },
          {},
          {}};
}

void title_commit(App app, const TitleEditorState& editor, bool accept_suggestion, std::optional<size_t> next) {
  // The blur that follows an Enter, a Tab or an Escape finds it finished.
  if (editor.finished.peek()) return;
  // Set before the title is stored and the editor closes, so that a blur raised by the closing
  // returns at the check above and cannot store a second time.
  editor.finished.set(true);
  std::string text = editor.typed_title.peek();
  // Trimming only decides whether the field counts as empty; the text is passed on as typed. A
  // field of two spaces takes the suggestion on Tab, but on Enter the spaces themselves go to
  // set_track_title.
  if (accept_suggestion && trim_white_space(text).empty()) text = editor.suggestion.peek();
  set_track_title(app, editor.track, text);
  app.editing_title.set(next);
  // With a next track, its field takes the focus when it mounts, and focus_main would compete with
  // it for the keyboard.
  if (!next) focus_main(app);
}

// ---- Paste dialog ----

Handler paste_close(App app) {
  return on_click([app] { close_paste(app); });
}

Handler paste_input(App app) {
  return on_value(ui::EventKind::Input, [app](const std::string& value) { app.paste_text.set(value); });
}

Handler paste_keydown(App app) {
  return on_key([app](const ui::KeyEvent& e) {
    if (e.key == "Enter" && e.mods.command())
      paste_apply(app);
    else if (e.key == "Escape")
      close_paste(app);
  });
}

Handler apply_titles_click(App app) {
  return on_click([app] { paste_apply(app); });
}

void paste_apply(App app) {
  // The text may refer into the signal, so it is applied while the signal still holds it;
  // close_paste clears it afterwards. Without a text the dialog just closes.
  if (const auto& text = app.paste_text.peek()) apply_pasted_titles(app, *text);
  close_paste(app);
}

// ---- Delete dialog ----

Handler delete_close(App app) {
  return on_click([app] { close_delete(app); });
}

Handler delete_keydown(App app) {
  return on_key([app](const ui::KeyEvent& e) {
    if (e.key == "Enter")
      delete_confirm(app);
    else if (e.key == "Escape")
      close_delete(app);
  });
}

Handler delete_button_keydown(App app) {
  // Enter does nothing here, yet it is still stopped. If it bubbled to the dialog, delete_keydown
  // would take it as a confirmation while Cancel has the focus.
  return on_key([app](const ui::KeyEvent& e) {
    if (e.key == "Escape") close_delete(app);
  });
}

Handler confirm_delete_click(App app) {
  return on_click([app] { delete_confirm(app); });
}

void delete_confirm(App app) {
  // Copied first, because close_delete empties the signal. A second confirmation then finds no
  // target and moves nothing to the Trash.
  const std::optional<std::filesystem::path> target = app.delete_target.peek();
  close_delete(app);
  if (target) trash_recording(app, *target);
}

// ---- Link dialog ----

Handler url_close(App app) {
  return on_click([app] { close_url(app); });
}

Handler url_kind_click(Signal<DownloadKind> download_kind, DownloadKind kind) {
  return on_click([download_kind, kind] { download_kind.set(kind); });
}

Handler url_input(App app) {
  return on_value(ui::EventKind::Input, [app](const std::string& value) { app.url_text.set(value); });
}

Handler url_keydown(App app, Signal<DownloadKind> download_kind) {
  return on_key([app, download_kind](const ui::KeyEvent& e) {
    if (e.key == "Enter")
      url_download(app, download_kind);
    else if (e.key == "Escape")
      close_url(app);
  });
}

Handler url_download_click(App app, Signal<DownloadKind> download_kind) {
  return on_click([app, download_kind] { url_download(app, download_kind); });
}

void url_download(App app, Signal<DownloadKind> download_kind) {
  // A copy, since close_url clears the signal before the download starts. Once the dialog is
  // closed a repeated Enter or click finds no text and returns, so it starts no second download.
  std::optional<std::string> text = app.url_text.peek();
  if (!text) return;
  close_url(app);
  start_download(app, std::move(*text), download_kind.peek());
}

// ---- Download status, log and the agent connection dialog ----

Handler download_cancel_click(App app) {
  return on_click([app] { cancel_download(app); });
}

Handler download_log_toggle(App app) {
  return on_click([app] {
    // The update below dereferences the log, which must not happen on an empty optional. A toggle
    // that arrives after the log was closed ends here.
    if (!app.download_log.peek()) return;
    app.download_log.update([](std::optional<DownloadLog>& log) { log->expanded = !log->expanded; });
  });
}

Handler download_log_close(App app) {
  return on_click([app] { app.download_log.set(std::nullopt); });
}

std::function<void()> mcp_dialog_close(App app) {
  return [app] {
    app.mcp_open.set(false);
    focus_main(app);
  };
}

}  // namespace sonivera
