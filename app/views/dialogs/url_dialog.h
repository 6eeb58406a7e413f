// The "Open from URL" dialog. The root component keeps it mounted; it shows
// itself while App.url_text holds a text.
#pragma once

#include "ui/node.h"

namespace sonivera {

// For now it renders nothing.
ui::Node UrlDialog();

}  // namespace sonivera
