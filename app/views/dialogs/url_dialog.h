// The "Open from URL" dialog, in which the user pastes the address of a
// video page and chooses between its sound and the video. The root
// component keeps it mounted for the whole window; it shows itself while
// App.url_text holds a text.
#pragma once

#include "ui/node.h"

namespace sonivera {

// Reads the App of the context. Its Audio/Video choice is its own signal,
// Audio at first, so the last choice is kept from one opening to the next.
ui::Node UrlDialog();

}  // namespace sonivera
