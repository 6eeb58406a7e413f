#include "app/views/dialogs/delete_dialog.h"

namespace sonivera {

ui::Node DeleteDialog() { return {}; }

}  // namespace sonivera
