// The shortcut help under the editor: two rows of keys and what they do.
// The texts are the same on every platform.
#pragma once

#include "ui/node.h"

namespace sonivera {

ui::Node Keys();

}  // namespace sonivera
