#include "hearthframe/ui/library/library_hook.h"

#include <chrono>
#include <cstdint>

#include "hearthframe/library/item_file.h"
#include "ui/runtime.h"

namespace hearthframe {
namespace {

using namespace std::chrono_literals;

// Only the folder's listing is read at each step; the items are read and
// parsed again only when it changed. A view's own reload leaves `last`
// alone, so the step after an edit loads the list once more.
ui::Task<void> library_poll(LibraryItems items) {
  uint64_t last = library::library_signature();
  for (;;) {
    co_await ui::sleep_for(800ms);
    const uint64_t signature = library::library_signature();
    if (signature == last) continue;
    last = signature;
    reload_items(items);
  }
}

}  // namespace

LibraryItems use_library() {
  LibraryItems items = ui::use_hook([] { return LibraryItems(library::list_items()); });
  ui::use_task([&] { return library_poll(items); });
  return items;
}

void reload_items(const LibraryItems& items) { items.set(library::list_items()); }

void show_outcome(const ErrorLine& line, const sonivera::Status& outcome) {
  line.set(outcome ? std::nullopt : std::optional<std::string>(outcome.error().text()));
}

}  // namespace hearthframe
