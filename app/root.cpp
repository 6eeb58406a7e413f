#include "app/root.h"

#include <array>
#include <cmath>
#include <system_error>
#include <utility>

#include "app/download.h"
#include "app/mcp_panel/mcp_dialog.h"
#include "app/opening.h"
#include "app/playback.h"
#include "app/preferences.h"
#include "app/start_up_opening.h"
#include "app/views/background/folder_watch.h"
#include "app/views/background/ui_tick.h"
#include "app/views/dialogs/delete_dialog.h"
#include "app/views/dialogs/url_dialog.h"
#include "app/views/editor/editor.h"
#include "app/views/keys/shortcuts.h"
#include "app/views/sidebar/sidebar.h"
#include "app/views/stylesheet.h"
#include "core/decimal_text.h"
#include "hearthframe/ui/banners/banners.h"
#include "hearthframe/ui/header/header.h"
#include "hearthframe/ui/library/library_view.h"
#include "hearthframe/ui/library/pipeline_calendar.h"
#include "hearthframe/ui/picker/file_picker.h"
#include "hearthframe/ui/settings/settings_window.h"
#include "hearthframe/ui/theme/theme.h"
#include "platform/window_port.h"
#include "ui/runtime.h"

namespace sonivera {
namespace {

constexpr const char* kAppId = "sonivera";

struct Tab {
  Pane pane;
  const char* label;
};
constexpr std::array<Tab, 3> kTabs = {
    {{Pane::Tracks, "Tracks"}, {Pane::Library, "Library"}, {Pane::Calendar, "Calendar"}}};

constexpr const char* kOpenTitle =
    "Open a recording: what the other apps made, or one from the disk (⌘O). A whole folder: ⌘⇧O";
constexpr const char* kUrlTitle = "Download a YouTube video's audio and open it (⌘U)";
constexpr const char* kPickerTitle = "Open a recording to split";

// The pointer's position in the page, as a sidebar width. fmax/fmin, so
// that not even a NaN leaves the range.
double drag_width(const ui::MouseEvent& e) {
  return std::fmin(std::fmax(e.client_x, kMinSidebarWidth), kMaxSidebarWidth);
}

// The drag follows the pointer over the whole application element, since
// it soon leaves the sidebar's thin edge. A move without the primary button
// means it was released outside the window: that ends the drag too.
void root_mousemove(App app, const ui::MouseEvent& e) {
  if (!app.resizing_sidebar.peek()) return;
  const double width = drag_width(e);
  app.sidebar_width.set_if_changed(width);
  if (e.primary_held()) return;
  app.resizing_sidebar.set(false);
  save_sidebar_width(width);
}

void root_mouseup(App app, const ui::MouseEvent& e) {
  if (!app.resizing_sidebar.peek()) return;
  const double width = drag_width(e);
  app.sidebar_width.set_if_changed(width);
  app.resizing_sidebar.set(false);
  save_sidebar_width(width);
}

ui::Node toolbar_controls(App app, Signal<Pane> pane, Pane shown, bool downloading) {
  std::vector<ui::Node> tabs;
  for (const Tab& tab : kTabs)
    tabs.push_back(ui::button()
                       .cls(tab.pane == shown ? "hearth-tab hearth-on" : "hearth-tab")
                       .on_click([pane, value = tab.pane](const ui::MouseEvent&) { pane.set(value); })
                       .children(tab.label));
  return ui::fragment({
      ui::div().cls("hearth-tabs").children(std::move(tabs)),
      ui::span().cls("hearth-spacer"),
      ui::button()
          .cls("hearth-btn")
          .title(kOpenTitle)
          .on_click([app](const ui::MouseEvent&) { app.picker_open.set(true); })
          .children("Open…"),
      ui::button()
          .cls("hearth-btn")
          .title(kUrlTitle)
          .flag_attr("disabled", downloading)
          .on_click([app](const ui::MouseEvent&) { open_url_dialog(app); })
          .children("URL…"),
  });
}

ui::Node main_pane(Pane shown, const hearthframe::LibraryProps& library) {
  auto main = ui::el("main").cls("main");
  switch (shown) {
    case Pane::Tracks: return std::move(main).children(ui::component(Editor));
    case Pane::Library:
      return std::move(main).children(
          ui::div().cls("shared-pane").children(ui::component(hearthframe::LibraryView, library)));
    case Pane::Calendar:
      return std::move(main).children(
          ui::div().cls("shared-pane").children(ui::component(hearthframe::PipelineCalendar, library)));
  }
  return main;
}

ui::Node file_picker(App app, Signal<Pane> pane) {
  using hearthframe::library::FileRole;
  auto props = hearthframe::picker_props_extensions(
      hearthframe::picker_props_roles(hearthframe::picker_props(kPickerTitle, kAppId),
                                      {FileRole::Source, FileRole::Audio, FileRole::Video}),
      {"mp3", "wav", "m4a", "aac", "flac", "ogg", "mp4", "mov"});
  // The picker calls these from its own handlers, and it goes with the pick
  // or the close, cancelling every task started in them (the focus, the
  // opening): they run on the main thread once the handler has returned.
  props = hearthframe::picker_props_on_pick(std::move(props), [app, pane](std::vector<std::filesystem::path> files) {
    ui::poster().post([app, pane, files = std::move(files)] { picker_pick(app, pane, files); });
  });
  props = hearthframe::picker_props_on_close(std::move(props), [app] { ui::poster().post([app] { picker_close(app); }); });
  return ui::component(hearthframe::FilePicker, std::move(props));
}

}  // namespace

ui::Node Root() {
  // The first render's hooks, in a fixed order: hooks match by position.
  // 1. The App, made once; its workers start here.
  App app = ui::use_hook([] {
    if (auto given = ui::try_use_context<App>()) return *given;
    return App::create();
  });
  ui::provide_context(app);
  // 2. The theme: a handle kept here for the settings window, not a context.
  hearthframe::Theme theme = hearthframe::use_theme();
  // 3. The settings window's flag belongs to Root alone.
  Signal<bool> show_settings = ui::use_signal(false);
  // 4.
  Signal<Pane> pane = ui::provide_context(ui::use_signal(Pane::Tracks));
  // 5.
  auto library_items = hearthframe::use_library();
  // 6-8. The background work, which lives as long as Root.
  ui::use_task([&] { return folder_watch_loop(app, pane); });
  ui::use_hook([&] {
    open_initial_path(app, ui::try_use_context<CommandLine>().value_or(CommandLine{}));
    return true;
  });
  ui::use_task([&] { return ui_tick_loop(app); });
  // 9-10. The player hears of every change of the ranges it skips, also
  // while it plays.
  auto skips = ui::use_memo([app] { return skip_ranges(app); });
  ui::use_effect([app, skips] { player_handle(app).set_skips(skips.get()); });
  // 11. Whether the shortcuts take keys; a memo, so that typing into a
  // dialog's text, which the App holds, does not render Root again.
  auto keys_open = ui::use_memo([app, pane] { return shortcuts_open(app, pane); });

  const double width = app.sidebar_width.read();
  const bool resizing = app.resizing_sidebar.read();
  const bool downloading = app.download.read().has_value();
  const bool picker_open = app.picker_open.read();
  const Pane shown = pane.read();
  const bool settings_open = show_settings.read();

  hearthframe::LibraryProps library{kAppId, library_items,
                                    [app, pane](std::string text) { open_path(app, pane, text); }};

  std::optional<ui::Node> settings;
  if (settings_open)
    settings =
        ui::component(hearthframe::SettingsWindow,
                      hearthframe::SettingsWindowProps{{}, theme, [show_settings] { show_settings.set(false); }});
  std::optional<ui::Node> picker;
  if (picker_open) picker = file_picker(app, pane);

  auto application = ui::div()
                         .cls(resizing ? "app resizing" : "app")
                         .style("grid-template-columns: " + shortest_decimal(width) + "px 1fr")
                         .attr("tabindex", "0")
                         .on_keydown([app, pane](const ui::KeyEvent& e) { handle_key(app, pane, e); },
                                     // The page decides before C++ hears of a key.
                                     keys_open.read() ? shortcut_rules() : std::vector<ui::KeyRule>{})
                         .on_mousemove([app](const ui::MouseEvent& e) { root_mousemove(app, e); })
                         .on_mouseup([app](const ui::MouseEvent& e) { root_mouseup(app, e); })
                         .on_mounted([app](ui::Element e) {
                           app.focus_target.set(e);
                           focus_main(app);
                         })
                         .children(ui::component(Sidebar), main_pane(shown, library), ui::component(UrlDialog),
                                   ui::component(DeleteDialog), ui::component(McpDialog), std::move(picker));

  return ui::fragment({
      ui::style_element(std::string(stylesheet_text())),
      ui::component(hearthframe::Header,
                    hearthframe::HeaderProps{.on_settings = [show_settings] { show_settings.set(true); },
                                             .on_connect = [app] { app.mcp_open.set(true); }}),
      ui::component(hearthframe::Toolbar, hearthframe::ToolbarProps{toolbar_controls(app, pane, shown, downloading)}),
      settings ? std::move(*settings) : ui::Node(),
      std::move(application),
      ui::component(hearthframe::Banners, hearthframe::BannersProps{{}, {}, {}, true}),
  });
}

ui::Node RootWithCommandLine(const CommandLine& command_line) {
  ui::provide_context(command_line);
  return ui::component(Root);
}

void open_path(App app, Signal<Pane> pane, const std::string& text) {
  const std::filesystem::path path(text);
  std::error_code error;
  // A folder is no file here, and a path that cannot be examined is none.
  if (!std::filesystem::is_regular_file(path, error)) {
    app.error.set(text + " isn't there any more.");
    return;
  }
  open_folder(app, path);
  pane.set(Pane::Tracks);
  platform::window_port().present();
}

void picker_pick(App app, Signal<Pane> pane, const std::vector<std::filesystem::path>& files) {
  app.picker_open.set(false);
  if (!files.empty()) open_path(app, pane, files.front().string());
  focus_main(app);
}

void picker_close(App app) {
  app.picker_open.set(false);
  focus_main(app);
}

}  // namespace sonivera
