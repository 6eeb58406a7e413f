// The modal settings window: the application's own settings above the
// general section every application shows (appearance and version). Its
// owner mounts it while its settings flag is set and unmounts it on
// `on_close`, which a click on the backdrop, the "×" button and the Escape
// key call.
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

ui::Node SettingsWindow(const SettingsWindowProps& props);

struct SettingsGeneralProps {
  Theme theme;
  bool operator==(const SettingsGeneralProps&) const = default;
};

// The appearance row (Dark and Light) and, when the identity has a version,
// the version row.
ui::Node SettingsGeneral(const SettingsGeneralProps& props);

}  // namespace hearthframe
