// The dialog that takes a pasted track list and titles the tracks with it.
// The editor keeps it mounted; it shows itself while App.paste_text holds a
// text.
#pragma once

#include "ui/node.h"

namespace sonivera {

// For now it renders nothing.
ui::Node PasteDialog();

}  // namespace sonivera
