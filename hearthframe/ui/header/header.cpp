#include "hearthframe/ui/header/header.h"

namespace hearthframe {

ui::Node Header(const HeaderProps&) { return {}; }

ui::Node Toolbar(const ToolbarProps& props) { return ui::div().cls("hearth-toolbar").children(props.children); }

}  // namespace hearthframe
