#include "app/views/sidebar/sidebar.h"

namespace sonivera {

ui::Node Sidebar() { return {}; }

}  // namespace sonivera
