/*
 * The dialog is an empty node, so nothing is drawn.
 */
#include "app/views/dialogs/url_dialog.h"

namespace sonivera {

ui::Node UrlDialog() { return {}; }

}  // namespace sonivera
