/*
 * Builds the settings window and its general section, which switches between the dark and light
 * look and shows the application's version. The window keeps no open state: each way of closing it
 * only calls on_close, and the owner has to unmount it. The look is read from the theme passed in,
 * and a click goes back through toggle_theme.
 */
#include "hearthframe/ui/settings/settings_window.h"

#include <string>
#include <utility>

#include "hearthframe/http/http.h"
#include "hearthframe/ui/escape/escape.h"
#include "hearthframe/ui/header/header.h"

namespace hearthframe {
namespace {

// `switch_to_light` is the look the button stands for; a click on the one
// already on changes nothing, so it does not count as the user's pick.
ui::Node look_button(const Theme& theme, bool light_now, bool switch_to_light, const char* label) {
  return ui::button()
      .cls(light_now == switch_to_light ? "hearth-on" : "")
      .on_click([theme, light_now, switch_to_light](const ui::MouseEvent&) {
        // Toggling flips whatever is set, so without this test a click on "Dark" in the dark look
        // would turn it light.
        if (light_now != switch_to_light) toggle_theme(theme);
      })
      .children(label);
}

}  // namespace

ui::Node SettingsGeneral(const SettingsGeneralProps& props) {
  const bool light = props.theme.light.read();
  auto general = ui::div().cls("hearth-set-general").children(
      ui::div().cls("hearth-set-row").children(
          ui::span().cls("hearth-set-label").children("Appearance"),
          ui::div().cls("hearth-set-seg").children(look_button(props.theme, light, false, "Dark"),
                                                   look_button(props.theme, light, true, "Light"))));
  // The version row is left out when no identity is set or its version is empty.
  const AppIdentity* identity = app_identity();
  if (identity && !identity->version.empty())
    general = std::move(general).children(
        ui::div().cls("hearth-set-row").children(
            ui::span().cls("hearth-set-label").children("Version"),
            ui::span().cls("hearth-set-muted").children(identity->name + " v" + identity->version)));
  // Brings its own stylesheet, so the section can also be mounted outside the window.
  return ui::fragment({ui::style_element(std::string(header_stylesheet())), std::move(general)});
}

ui::Node SettingsWindow(const SettingsWindowProps& props) {
  use_escape(props.on_close);
  auto head = ui::div().cls("hearth-set-head").children(
      ui::el("h2").children("Settings"),
      ui::button()
          .cls("hearth-set-close")
          .title("Close (Esc)")
          .on_click([on_close = props.on_close](const ui::MouseEvent&) { on_close(); })
          .children("×"));
  // The empty handler is there for its stop flag: a click inside the window would otherwise bubble
  // up to the backdrop, whose handler closes the settings.
  auto window = ui::div()
                    .cls("hearth-set-window")
                    .on_click([](const ui::MouseEvent&) {}, ui::ListenFlags{.stop = true})
                    .children(std::move(head), props.children,
                              ui::component(SettingsGeneral, SettingsGeneralProps{props.theme}));
  return ui::fragment({
      ui::style_element(std::string(header_stylesheet())),
      ui::div()
          .cls("hearth-set-backdrop")
          .on_click([on_close = props.on_close](const ui::MouseEvent&) { on_close(); })
          .children(std::move(window)),
  });
}

}  // namespace hearthframe
