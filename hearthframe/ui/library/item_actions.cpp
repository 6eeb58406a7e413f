/*
 * Decides what stands for a library item and where opening it leads. open_item_file tries the
 * owning application first through open_in_app, then falls back to the file that primary_file
 * picks. The label functions look an id up in small tables and return it unchanged when it has no
 * entry.
 */
#include "hearthframe/ui/library/item_actions.h"

#include <utility>

#include "core/json_value.h"
#include "hearthframe/handoff/handoff.h"
#include "hearthframe/open/open.h"

namespace hearthframe {
namespace {

using library::FileRole;
using library::Item;
using library::ItemKind;

// Roles missing from this list never win by rank; such a file is picked only by the fallback to
// the first one.
constexpr FileRole kRoleOrder[] = {FileRole::Video, FileRole::Audio, FileRole::Clip,     FileRole::Source,
                                   FileRole::Text,  FileRole::Image, FileRole::Thumbnail};

constexpr std::pair<std::string_view, std::string_view> kNetworks[] = {
    {"x", "X"}, {"tiktok", "TikTok"}, {"linkedin", "LinkedIn"}, {"instagram", "Instagram"}};

constexpr std::pair<std::string_view, std::string_view> kAppNames[] = {
    {"sonivera", "Sonivera"}, {"brightrove", "Brightrove"}, {"hollowmere", "Hollowmere"}, {kAddedByHand, "Added by hand"}};

}  // namespace

sonivera::Status open_in_app(std::string_view app_id, std::string_view app, const std::string& text,
                             const ui::Callback<std::string>& on_open) {
  if (app == app_id) {
    on_open(text);
    return {};
  }
  // The hand-off is written before the start, so the other application finds it when it comes up.
  auto written = write_handoff(app, "open", app_id, sonivera::json::Object{{"open", text}});
  if (!written) return std::move(written).error();
  return open_sibling_app(app);
}

sonivera::Status open_item_file(std::string_view app_id, const Item& item, const ui::Callback<std::string>& on_open) {
  // This test comes first so that an empty plan counts as success, even when it has an open text
  // or would otherwise end in the no-file error.
  if (item.status == library::ItemStatus::Planned && item.files.empty()) return {};
  if (item.app != kAddedByHand && !item.open.empty()) return open_in_app(app_id, item.app, item.open, on_open);
  auto file = primary_file(item);
  if (!file) return sonivera::Error(std::string(kNoFileToOpen));
  return open_in_explorer(file->path);
}

std::optional<library::File> primary_file(const Item& item) {
  // Roles are the outer loop, so rank beats position: a thumbnail listed before a video still
  // gives the video. Two files of one role give the earlier one.
  for (FileRole role : kRoleOrder)
    for (const auto& file : item.files)
      if (file.role == role) return file;
  if (item.files.empty()) return std::nullopt;
  return item.files.front();
}

std::string kind_label(const Item& item) {
  // A social post without a network takes this branch too, which keeps the dereferences below
  // valid.
  if (item.kind != ItemKind::Social || !item.network) return std::string(library::item_kind_label(item.kind));
  for (const auto& [network, label] : kNetworks)
    if (*item.network == network) return std::string(label);
  return *item.network;
}

std::string app_display_name(std::string_view app) {
  for (const auto& [id, name] : kAppNames)
    if (app == id) return std::string(name);
  return std::string(app);
}

}  // namespace hearthframe
