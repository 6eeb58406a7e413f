#include "hearthframe/ui/theme/theme.h"

#include "ui/runtime.h"

namespace hearthframe {

Theme use_theme() {
  return ui::use_hook([] { return Theme{ui::Signal<bool>(false), ui::Signal<bool>(false)}; });
}

}  // namespace hearthframe
