#include "app/views/editor/editor.h"

namespace sonivera {

ui::Node Editor() { return {}; }

}  // namespace sonivera
