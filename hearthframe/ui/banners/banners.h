// The strip of update, notice and usage-statistics banners under the header,
// and the owner of the shared library's background work for the window. The
// application mounts exactly one, after the rest of its page.
#pragma once

#include <string>

#include "ui/node.h"

namespace hearthframe {

struct BannersProps {
  ui::Node children;                            // the application's own banners
  ui::Callback<std::string> on_update_offered;  // empty: the library records the event itself
  ui::Callback<std::string> on_update_clicked;
  bool usage_statistics = true;  // the library's own usage events may run
  bool operator==(const BannersProps&) const = default;
};

// For now the strip renders nothing and starts no work.
ui::Node Banners(const BannersProps& props);

}  // namespace hearthframe
