/*
 * Maps the window's key-downs to App actions through a single ordered table. shortcut_rules turns
 * each row into a key rule, and handle_key uses the position of the first matching rule to pick
 * the action from the table, so both lists must keep the same length and order. Each list is built
 * once, on first use, and lives until the program ends. shortcuts_open shuts the whole table off
 * while another pane, a dialog, a rename or the title editor is active.
 */
#include "app/views/keys/shortcuts.h"

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "app/ab.h"
#include "app/audition.h"
#include "app/cleaning.h"
#include "app/download.h"
#include "app/exporting.h"
#include "app/opening.h"
#include "app/playback.h"
#include "app/review.h"
#include "app/track_titles.h"
#include "core/frame_range.h"
#include "platform/window_port.h"
#include "ui/runtime.h"

namespace sonivera {
namespace {

using ui::Need;

constexpr const char* kFolderDialogTitle = "Open a folder of recordings";

// Alt wins over Shift.
double seek_step(const ui::Modifiers& mods) {
  // A plain arrow key seeks by 5.0 and Shift by 0.5. Alt gives 0.01, also together with Shift,
  // because its test returns first.
  if (mods.alt) return 0.01;
  return mods.shift ? 0.5 : 5.0;
}

// Shift works the other way round than in seek_step: here it makes the step coarser, 0.1 instead
// of 0.01. Alt changes nothing.
double nudge_step(const ui::Modifiers& mods) { return mods.shift ? 0.1 : 0.01; }

using Action = void (*)(App, const ui::Modifiers&);

// Codes name physical keys, not the characters they type, so a shortcut keeps its place on the
// keyboard under another layout. The action is a plain function pointer, so the lambdas in the
// table cannot capture and get the App and the modifiers as arguments.
struct Shortcut {
  std::vector<std::string> codes;
  Need command = Need::Any;
  Need shift = Need::Any;
  Action action;
};

// Works in two steps: while an A/B comparison is on, Escape only stops it and keeps the selection.
// The next press clears the current split and the focused part.
void escape(App app, const ui::Modifiers&) {
  if (!std::holds_alternative<ab_state::Off>(app.ab.peek())) {
    stop_ab(app);
    return;
  }
  app.current_split.set(std::nullopt);
  app.focused_part.set(std::nullopt);
}

// Read top to bottom: the first row whose code and modifiers match is taken.
// A row with Need::Any takes the key with every modifier, so Ctrl+Minus
// zooms the waveform rather than the page. Letter rows refuse ⌘ and leave
// such keys to the web view.
const std::vector<Shortcut>& shortcuts() {
  // Rows that share a key ask for opposite states of ⌘ or Shift, so at most one of them fits a
  // press. A row with Need::Any placed above such a pair would take the key from both.
  static const std::vector<Shortcut> table = {
      {{"Equal", "NumpadAdd"}, Need::Any, Need::Any, [](App a, const ui::Modifiers&) { zoom(a, 0.5); }},
      {{"Minus", "NumpadSubtract"}, Need::Any, Need::Any, [](App a, const ui::Modifiers&) { zoom(a, 2.0); }},
      {{"Backspace", "Delete"}, Need::Any, Need::Any, [](App a, const ui::Modifiers&) { delete_split(a); }},
      {{"Enter", "NumpadEnter"}, Need::Held, Need::Any, [](App a, const ui::Modifiers&) { mark_done(a); }},
      {{"Enter", "NumpadEnter"}, Need::NotHeld, Need::Any, [](App a, const ui::Modifiers&) { confirm_split(a); }},
      {{"Tab"}, Need::Any, Need::Held, [](App a, const ui::Modifiers&) { step_split(a, false); }},
      {{"Tab"}, Need::Any, Need::NotHeld, [](App a, const ui::Modifiers&) { step_split(a, true); }},
      {{"ArrowLeft"}, Need::Any, Need::Any, [](App a, const ui::Modifiers& m) { seek_by(a, -seek_step(m)); }},
      {{"ArrowRight"}, Need::Any, Need::Any, [](App a, const ui::Modifiers& m) { seek_by(a, seek_step(m)); }},
      {{"ArrowUp"}, Need::Any, Need::Any, [](App a, const ui::Modifiers&) { step_recording(a, -1); }},
      {{"ArrowDown"}, Need::Any, Need::Any, [](App a, const ui::Modifiers&) { step_recording(a, 1); }},
      {{"Comma"}, Need::Any, Need::Any, [](App a, const ui::Modifiers& m) { nudge_split(a, -nudge_step(m)); }},
      {{"Period"}, Need::Any, Need::Any, [](App a, const ui::Modifiers& m) { nudge_split(a, nudge_step(m)); }},
      {{"Space"}, Need::Any, Need::Any, [](App a, const ui::Modifiers&) { toggle_play(a); }},
      {{"Home"}, Need::Any, Need::Any, [](App a, const ui::Modifiers&) { seek(a, 0, true); }},
      // seek clamps the frame to the recording's end.
      {{"End"}, Need::Any, Need::Any,
       [](App a, const ui::Modifiers&) { seek(a, kFrameMax, true); }},
      {{"KeyA"}, Need::NotHeld, Need::Any, [](App a, const ui::Modifiers&) { toggle_ab(a); }},
      {{"KeyC"}, Need::NotHeld, Need::Any, [](App a, const ui::Modifiers&) { listen_again(a); }},
      {{"KeyF"}, Need::NotHeld, Need::Any, [](App a, const ui::Modifiers&) { toggle_flag(a); }},
      {{"KeyG"}, Need::NotHeld, Need::Any, [](App a, const ui::Modifiers&) { toggle_silence_cut(a); }},
      {{"KeyM"}, Need::NotHeld, Need::Any, [](App a, const ui::Modifiers&) { add_split(a); }},
      {{"KeyP"}, Need::NotHeld, Need::Any, [](App a, const ui::Modifiers&) { toggle_preview_cuts(a); }},
      {{"KeyR"}, Need::NotHeld, Need::Any, [](App a, const ui::Modifiers&) { a.renaming.set(true); }},
      {{"KeyS"}, Need::NotHeld, Need::Any, [](App a, const ui::Modifiers&) { snap_split(a); }},
      {{"KeyT"}, Need::NotHeld, Need::Any, [](App a, const ui::Modifiers&) { edit_title(a, std::nullopt); }},
      {{"KeyX"}, Need::NotHeld, Need::Any, [](App a, const ui::Modifiers&) { toggle_part_cut(a, std::nullopt); }},
      {{"KeyE"}, Need::Held, Need::Held, [](App a, const ui::Modifiers&) { export_done_recordings(a); }},
      {{"KeyE"}, Need::Held, Need::NotHeld, [](App a, const ui::Modifiers&) { export_current_recording(a); }},
      {{"KeyO"}, Need::Held, Need::Held, [](App a, const ui::Modifiers&) { ui::spawn(open_folder_action(a)); }},
      {{"KeyO"}, Need::Held, Need::NotHeld, [](App a, const ui::Modifiers&) { a.picker_open.set(true); }},
      {{"KeyU"}, Need::Held, Need::Any, [](App a, const ui::Modifiers&) { open_url_dialog(a); }},
      {{"KeyZ"}, Need::Held, Need::Held, [](App a, const ui::Modifiers&) { undo_redo(a, false); }},
      {{"KeyZ"}, Need::Held, Need::NotHeld, [](App a, const ui::Modifiers&) { undo(a); }},
      {{"Escape"}, Need::Any, Need::Any, escape},
  };
  return table;
}

}  // namespace

bool shortcuts_open(App app, Signal<Pane> pane) {
  // These are reads, not peeks, so a component that calls this while rendering is rendered again
  // when the answer may change. The chain stops at the first condition that fails, which is
  // enough: the result cannot become true before that signal changes. An optional counts by
  // presence, so an empty paste or link text also closes the shortcuts.
  return pane.read() == Pane::Tracks && !app.paste_text.read() && !app.editing_title.read() &&
         !app.url_text.read() && !app.mcp_open.read() && !app.renaming.read() && !app.delete_target.read();
}

const std::vector<ui::KeyRule>& shortcut_rules() {
  static const std::vector<ui::KeyRule> rules = [] {
    std::vector<ui::KeyRule> out;
    for (const Shortcut& s : shortcuts()) {
      // One rule for each row, in row order. Skipping or sorting rows here would make handle_key
      // run the wrong action.
      ui::KeyRule rule;
      rule.codes = s.codes;
      rule.command = s.command;
      rule.shift = s.shift;
      // Without this the browser would act on the key as well: Tab would move the focus and Space
      // could scroll the page.
      rule.prevent = true;
      out.push_back(std::move(rule));
    }
    return out;
  }();
  return rules;
}

void handle_key(App app, Signal<Pane> pane, const ui::KeyEvent& event) {
  if (!shortcuts_open(app, pane)) return;
  const auto& rules = shortcut_rules();
  // The search ends at the first match. Shift+Tab fits the rule at index 5 and steps back; plain
  // Tab fails there, fits index 6 and steps forward. A key without a matching rule does nothing.
  for (size_t i = 0; i < rules.size(); ++i)
    if (ui::rule_matches(rules[i], event.key, event.code, event.mods)) {
      shortcuts()[i].action(app, event.mods);
      return;
    }
}

ui::Task<void> open_folder_action(App app) {
  // The App is taken by value, so it stays in the coroutine's frame while the dialog is open. If
  // no folder is chosen nothing is opened, but the focus still goes back to the application.
  const std::optional<std::filesystem::path> chosen = co_await platform::window_port().choose_folder(kFolderDialogTitle);
  if (chosen) open_folder(app, *chosen);
  focus_main(app);
}

}  // namespace sonivera
