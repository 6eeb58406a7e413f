// One item of the library list: its kind and title, where it came from, its
// day, files, notes and links, a select for its status, a box for its tags,
// and the buttons that play it, open its page, show it in its folder or take
// it out of the library. Every control writes through the store at once,
// reloads the list and puts its message in the view's error line.
#pragma once

#include <string>
#include <string_view>

#include "hearthframe/library/item.h"
#include "hearthframe/ui/library/library_hook.h"
#include "ui/node.h"

namespace hearthframe {

struct LibraryRowProps {
  library::Item item;
  std::string app_id;
  ui::Callback<std::string> on_open;
  LibraryItems items;  // reloaded after each edit
  ErrorLine error_text;
  bool operator==(const LibraryRowProps&) const = default;
};

// A component: the list mounts one per item, keyed by the item's id, so a
// change of one item renders only its row.
ui::Node library_row(const LibraryRowProps& props);

// The file chips' names of the roles: "Recording", "Video", "Clip", "Audio",
// "Thumbnail", "Picture", "Captions", "Text", "File".
std::string_view role_label(library::FileRole role);

}  // namespace hearthframe
