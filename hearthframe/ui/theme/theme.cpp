#include "hearthframe/ui/theme/theme.h"

#include "ui/runtime.h"

namespace hearthframe {
namespace {

// Sends the preference at once and at every change; the pending promise
// keeps the script, and with it the channel, alive for the page's lifetime.
constexpr const char* kFollowScript =
    "const mq = window.matchMedia('(prefers-color-scheme: light)');\n"
    "send(mq.matches);\n"
    "mq.addEventListener('change', (e) => send(e.matches));\n"
    "await new Promise(() => {});\n";

}  // namespace

Theme use_theme() {
  Theme theme = ui::use_hook([] { return Theme{ui::Signal<bool>(false), ui::Signal<bool>(false)}; });
  ui::use_task([&] { return follow_system_theme(theme); });
  ui::use_effect([theme] { apply_theme_class(theme); });
  return theme;
}

void toggle_theme(const Theme& theme) {
  theme.chosen.set(true);
  theme.light.set(!theme.light.peek());
}

ui::Task<void> follow_system_theme(Theme theme) {
  ui::ScriptChannel channel = ui::open_script(kFollowScript);
  for (;;) {
    auto message = co_await channel.recv();
    if (!message || !message->is_bool()) co_return;
    if (!theme.chosen.peek()) theme.light.set_if_changed(message->as_bool());
  }
}

void apply_theme_class(const Theme& theme) {
  ui::run_script(theme.light.read() ? "document.body.classList.toggle('light', true);"
                                    : "document.body.classList.toggle('light', false);");
}

}  // namespace hearthframe
