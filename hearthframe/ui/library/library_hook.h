// The library views' common base: the hook that keeps the shared media
// library's items in one signal, and the props the list and the calendar
// share.
#pragma once

#include <string>
#include <vector>

#include "hearthframe/library/item.h"
#include "ui/node.h"
#include "ui/reactive.h"

namespace hearthframe {

// Hook: the library's items, reloaded when the library folder changes. For
// now an empty list that nothing changes.
ui::Signal<std::vector<library::Item>> use_library();

struct LibraryProps {
  std::string app_id;                            // this application's id
  ui::Signal<std::vector<library::Item>> items;  // from use_library
  ui::Callback<std::string> on_open;             // opens one of this application's items in it
  bool operator==(const LibraryProps&) const = default;
};

}  // namespace hearthframe
