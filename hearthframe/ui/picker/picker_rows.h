// The file picker's rows: which files of the library fit the calling
// application, the texts each row shows, the one reason shown for a row
// and the score that orders them, and the search over the rows. Pure,
// except that picker_rows asks the file system whether each file exists.
//
//   auto rows = picker_rows(items.read(), hearthframe::unix_now(), props);
//   auto shown = picker_search_filter(rows, query);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hearthframe/library/item.h"
#include "hearthframe/ui/picker/file_picker.h"

namespace hearthframe {

struct PickRow {
  std::filesystem::path path;
  std::string item_id;
  std::string app;    // the item's application id, or "library"
  std::string label;  // the title, "{title} · {stem}", or the stem
  std::string meta;   // role label, network and tags
  std::string day;    // the day of the item's date
  std::vector<std::string> links;  // the labels of the item's links
  std::optional<std::string> reason;
  int32_t score = 0;
  library::ItemKind kind = library::ItemKind::Video;
  library::ItemStatus status = library::ItemStatus::Planned;
  library::FileRole role = library::FileRole::Other;
  bool operator==(const PickRow&) const = default;
};

// One row per fitting file of the items (in the signal's order, newest
// first), skipping the current file, excluded ones and missing ones; sorted
// by score, then by day, both descending, else in library order. `now` is
// unix seconds.
std::vector<PickRow> picker_rows(const std::vector<library::Item>& items, uint64_t now,
                                 const FilePickerProps& props);

// The distinct lower-cased words of at least three characters of the text,
// cut at everything that is neither letter nor digit, stop words left out,
// in order of first appearance.
std::vector<std::string> text_keywords(std::string_view text);

// Every word of the query occurs, lower-cased, in the row's label, meta,
// application id or file name; a blank query matches every row.
bool picker_row_matches(const PickRow& row, std::string_view query);

// The rows that match the query, in order.
std::vector<PickRow> picker_search_filter(const std::vector<PickRow>& rows, std::string_view query);

}  // namespace hearthframe
