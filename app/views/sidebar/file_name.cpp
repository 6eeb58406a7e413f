/*
 * Shows a recording's name in one of two forms chosen by app.renaming: a heading with a rename
 * button and the ApplyCuts component, or a text field. The field writes each input into
 * typed_stem, and Enter, Escape and blur all end in rename_commit, which closes the field, puts
 * the old stem back and starts the rename if one is wanted. Because several of these events can
 * follow one another, app.renaming also serves as the guard that lets just the first of them act.
 */
#include "app/views/sidebar/file_name.h"

#include "app/delete_and_rename.h"
#include "app/state.h"
#include "app/views/editor/editor.h"
#include "core/recording_files.h"
#include "core/text.h"

namespace sonivera {
namespace {

constexpr const char* kRenameTitle = "Rename the file and its export folder (R)";
constexpr const char* kRenameHint = "Enter renames the file and its export folder · Esc cancels";

ui::Task<void> take_focus(ui::Element e) { (void)co_await e.focus(); }

}  // namespace

// Takes mounted_stem apart from typed_stem so that the field can be reset whatever was typed. A
// blank text counts as a cancel even when commit is true.
void rename_commit(App app, ui::Signal<std::string> typed_stem, const std::string& mounted_stem, bool commit) {
  // The blur that follows a handled Enter or Escape finds the field closed.
  if (!app.renaming.peek()) return;
  // Cleared before focus_main, since moving the focus can blur the field and call this function
  // again; that second call then returns at the check above.
  app.renaming.set(false);
  // Copied before the next line overwrites the signal. With the signal reset, a field opened again
  // on the same mount starts from the old stem, not from text left over from a cancelled edit.
  const std::string typed = typed_stem.peek();
  typed_stem.set(mounted_stem);
  if (commit && !trim_white_space(typed).empty()) rename_recording(app, typed);
  focus_main(app);
}

ui::Node FileName(const FileNameProps& p) {
  const App app = ui::use_context<App>();
  const std::string stem = file_stem_string(p.path);
  auto typed_stem = ui::use_signal(stem);
  // Nothing here sets this signal after the mount: it is what the heading shows and what
  // rename_commit puts back.
  auto mounted_stem = ui::use_signal(stem);
  const std::string extension = file_extension_string(p.path);
  // A name without an extension gets no lone dot. The extension stands outside the input, so just
  // the stem can be edited.
  const std::string dotted = extension.empty() ? std::string() : "." + extension;

  if (!app.renaming.read())
    return ui::div().cls("file-name").children(
        ui::el("h1").cls("title").children(mounted_stem.read(), ui::span().cls("dim").children(dotted)),
        ui::button()
            .cls("rename")
            .title(kRenameTitle)
            .on_click([app](const ui::MouseEvent&) { app.renaming.set(true); })
            .children("✎"),
        ui::span().cls("spacer"), ui::component(ApplyCuts));

  // The signals are captured, not their values, so the text is read when the event fires and holds
  // the latest input.
  auto commit = [app, typed_stem, mounted_stem](bool yes) { rename_commit(app, typed_stem, mounted_stem.peek(), yes); };
  return ui::div().cls("file-name").children(
      ui::input()
          .cls("title-input name-input")
          .prop("value", json::Value(typed_stem.read()))
          .on_mounted([](ui::Element e) { ui::spawn(take_focus(e)); })
          .on_input([typed_stem](const ui::ValueEvent& e) { typed_stem.set(e.value); })
          .on_keydown(
              [commit](const ui::KeyEvent& e) {
                // The handler's stop flag keeps keys typed in the field from travelling on to the
                // application's own key handler, where a letter could act as a shortcut.
                if (e.key == "Enter") commit(true);
                if (e.key == "Escape") commit(false);
              },
              {}, ui::ListenFlags{.stop = true})
          .on_blur([commit] { commit(true); }),
      ui::span().cls("dim").children(dotted),
      ui::span().cls("dim hint").children(kRenameHint));
}

}  // namespace sonivera
