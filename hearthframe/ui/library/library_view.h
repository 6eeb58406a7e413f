// The "Library" pane: every item of the shared media library in one list.
#pragma once

#include "hearthframe/ui/library/library_hook.h"

namespace hearthframe {

// For now it renders nothing.
ui::Node LibraryView(const LibraryProps& props);

}  // namespace hearthframe
