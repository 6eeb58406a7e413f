#include "hearthframe/ui/banners/banners.h"

namespace hearthframe {

ui::Node Banners(const BannersProps&) { return {}; }

}  // namespace hearthframe
