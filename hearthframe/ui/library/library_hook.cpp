#include "hearthframe/ui/library/library_hook.h"

#include "ui/runtime.h"

namespace hearthframe {

ui::Signal<std::vector<library::Item>> use_library() { return ui::use_signal<std::vector<library::Item>>(); }

}  // namespace hearthframe
