// The modal settings window: the application's own settings above the
// general section every application shows. Its owner mounts it while its
// settings flag is set and unmounts it on `on_close`.
#pragma once

#include "hearthframe/ui/theme/theme.h"
#include "ui/node.h"

namespace hearthframe {

struct SettingsWindowProps {
  ui::Node children;  // the application's own settings
  Theme theme;
  ui::Callback<> on_close;
  bool operator==(const SettingsWindowProps&) const = default;
};

// For now the window renders nothing.
ui::Node SettingsWindow(const SettingsWindowProps& props);

}  // namespace hearthframe
