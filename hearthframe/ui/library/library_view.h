// The "Library" pane: every item of the shared media library in one list,
// with a search box, a kind select, status chips and a count above it, a
// form that plans an idea on the calendar, the view's error line, and a drop
// zone through which the user adds video, audio and picture files where
// they lie. Each visible item is one row (library_row.h).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "hearthframe/library/item.h"
#include "hearthframe/ui/library/library_hook.h"

namespace hearthframe {

ui::Node LibraryView(const LibraryProps& props);

// What the kind select keeps: media items and every plan (the default),
// everything, or one kind.
struct KindFilter {
  enum class Scope : uint8_t { Media, All, One };
  Scope scope = Scope::Media;
  library::ItemKind kind = library::ItemKind::Video;  // for Scope::One

  static constexpr KindFilter media() { return {}; }
  static constexpr KindFilter all() { return {Scope::All}; }
  static constexpr KindFilter only(library::ItemKind kind) { return {Scope::One, kind}; }
  bool operator==(const KindFilter&) const = default;
};

// The select's value of a filter: "media", "all", or the kind's name
// ("Video" ... "Social").
std::string_view kind_filter_key(const KindFilter& filter);
// The filter of a select value, exactly; Media for any other text.
KindFilter parse_kind_filter(std::string_view value);

// The items to show, in their order: of the filter's kinds, with the status
// when one is chosen, matching the search.
std::vector<library::Item> library_visible_filter(const std::vector<library::Item>& items, const KindFilter& kind,
                                                  std::optional<library::ItemStatus> status, std::string_view search);

}  // namespace hearthframe
