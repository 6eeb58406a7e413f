// The page's dark or light look. It follows the system's light/dark
// preference until the user picks one in the settings window; nothing is
// stored, so every start begins dark and follows the system again. The
// root component calls use_theme once and hands the handle to the settings
// window; it is no context.
#pragma once

#include <string>

#include "ui/reactive.h"
#include "ui/task.h"

namespace hearthframe {

struct Theme {
  ui::Signal<bool> light;   // the page shows the light colours; body.light exactly then
  ui::Signal<bool> chosen;  // the user picked one: the system's preference no longer counts
  bool operator==(const Theme&) const = default;
};

// Hook: the first render makes the theme (dark, not chosen), starts
// follow_system_theme and installs apply_theme_class; every render returns
// the same handle.
Theme use_theme();

// The user's pick: chosen for good, and the other look.
void toggle_theme(const Theme& theme);

// Listens to the page's prefers-color-scheme: each boolean it sends sets
// `light` unless the user has chosen. Anything else, or the end of the
// script, ends the task and the theme stays as it is.
ui::Task<void> follow_system_theme(Theme theme);

// The effect of use_theme: puts the body's class "light" in step with `light`.
void apply_theme_class(const Theme& theme);

}  // namespace hearthframe
