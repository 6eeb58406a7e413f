// The page's dark or light look. The root component calls use_theme once
// and hands the handle to the settings window; it is no context.
#pragma once

#include "ui/reactive.h"

namespace hearthframe {

struct Theme {
  ui::Signal<bool> light;   // the page shows the light colours
  ui::Signal<bool> chosen;  // the user picked one: the system's preference no longer counts
  bool operator==(const Theme&) const = default;
};

// Hook: the theme of the calling component, dark and not chosen at first.
Theme use_theme();

}  // namespace hearthframe
