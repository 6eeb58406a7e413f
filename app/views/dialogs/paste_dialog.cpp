#include "app/views/dialogs/paste_dialog.h"

namespace sonivera {

ui::Node PasteDialog() { return {}; }

}  // namespace sonivera
