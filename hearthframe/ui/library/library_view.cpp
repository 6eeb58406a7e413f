#include "hearthframe/ui/library/library_view.h"

namespace hearthframe {

ui::Node LibraryView(const LibraryProps&) { return {}; }

}  // namespace hearthframe
