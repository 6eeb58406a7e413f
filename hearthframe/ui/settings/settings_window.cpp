#include "hearthframe/ui/settings/settings_window.h"

namespace hearthframe {

ui::Node SettingsWindow(const SettingsWindowProps&) { return {}; }

}  // namespace hearthframe
