// The dialog that takes a pasted track list and titles the kept tracks of
// the current recording with it, one title per line. The editor keeps it
// mounted; it shows itself while App.paste_text holds a text.
#pragma once

#include <cstddef>
#include <string>

#include "ui/node.h"

namespace sonivera {

// Reads the App of the context: the text, the count of recognised titles
// against the kept tracks, and a preview of the first eight.
ui::Node PasteDialog();

// One title of the preview, keyed by its position.
ui::Node paste_preview_item(size_t position, const std::string& title);

}  // namespace sonivera
