// The library views' common base: the hook that keeps every item of the
// shared media library in one signal and reloads it when the folder changes
// on disk, the reload that every edit in a view ends with, the props the
// list and the calendar share, and the views' one error line.
//
//   auto items = hearthframe::use_library();          // in a component's render
//   ...
//   show_outcome(error_line, library::remove_item(id)); // in a handler
//   reload_items(items);                                // the edit shows at once
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "hearthframe/library/item.h"
#include "ui/node.h"
#include "ui/reactive.h"

namespace hearthframe {

using LibraryItems = ui::Signal<std::vector<library::Item>>;

// Hook: the library's items, newest first, read at once on the first render;
// a task of the calling component then looks at the folder's signature
// every 0.8 s and reloads the list when it changed. It stops with the
// component. Without a library folder the list is empty.
LibraryItems use_library();

// Replaces the items with the folder's listing (empty without a folder).
// Blocks on the file system; views call it at the end of every edit.
void reload_items(const LibraryItems& items);

struct LibraryProps {
  std::string app_id;                 // this application's id
  LibraryItems items;                 // from use_library
  ui::Callback<std::string> on_open;  // opens one of this application's items in it
  bool operator==(const LibraryProps&) const = default;
};

// A view's error line: the message of the last action, none after a success.
using ErrorLine = ui::Signal<std::optional<std::string>>;

// Sets the line to the outcome's message, or clears it.
void show_outcome(const ErrorLine& line, const sonivera::Status& outcome);

}  // namespace hearthframe
