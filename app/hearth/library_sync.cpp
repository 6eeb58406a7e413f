#include "app/hearth/library_sync.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/cutlist.h"
#include "core/recording_files.h"
#include "core/text.h"
#include "core/track_plan.h"
#include "hearthframe/clock/wall_clock.h"
#include "hearthframe/library/item.h"
#include "hearthframe/library/item_file.h"
#include "hearthframe/library/item_path.h"
#include "hearthframe/library/item_store.h"
#include "hearthframe/library/publishing.h"

namespace fs = std::filesystem;
namespace library = hearthframe::library;

namespace sonivera {
namespace {

constexpr std::string_view kAppId = "sonivera";

// The audio files directly in the recording's export folder, ordered by path
// (byte order of the names, so "Track 02.mp3" comes before "a.flac"). A
// missing or unreadable folder has none.
std::vector<fs::path> audio_exports(const fs::path& recording) {
  std::vector<fs::path> exports;
  const auto folder = export_folder(recording);
  if (!folder) return exports;
  std::error_code ec;
  fs::directory_iterator it(*folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path path = it->path();
    std::error_code type_ec;
    if (fs::is_regular_file(path, type_ec) && library::kind_from_extension(path) == library::ItemKind::Audio)
      exports.push_back(path);
  }
  std::sort(exports.begin(), exports.end());
  return exports;
}

// The day of the newest export (the later one in order among equal times), or
// of the recording itself without exports; today when no time can be read.
std::string item_day(const fs::path& recording, const std::vector<fs::path>& exports) {
  std::optional<std::chrono::system_clock::time_point> newest;
  if (exports.empty()) {
    newest = library::modified_time(recording);
  } else {
    for (const fs::path& path : exports) {
      const auto time = library::modified_time(path);
      if (time && (!newest || *time >= *newest)) newest = time;
    }
  }
  return newest ? hearthframe::day_text(*newest) : hearthframe::today_text();
}

library::Item recording_item(const fs::path& recording, std::string title, const std::vector<fs::path>& exports) {
  library::Item item;
  item.id = std::string(kAppId) + ":" + path_utf8(recording);
  item.app = std::string(kAppId);
  item.kind = is_video_path(recording) ? library::ItemKind::Video : library::ItemKind::Audio;
  item.title = std::move(title);
  item.status = exports.empty() ? library::ItemStatus::Polishing : library::ItemStatus::Ready;
  item.files.push_back({recording, library::FileRole::Source});
  for (const fs::path& path : exports) item.files.push_back({path, library::FileRole::Audio});
  item.date = item_day(recording, exports);
  item.open = path_utf8(recording);
  item.updated = hearthframe::unix_now();
  return item;
}

// Whether the item is one this application published for a recording of
// `folder`: its `open` path lies directly in it.
bool belongs_to(const library::Item& item, const fs::path& folder) {
  if (item.app != kAppId) return false;
  const fs::path open(item.open);
  const auto parent = library::path_parent(open);
  return parent && library::same_path(fs::path(*parent), folder);
}

}  // namespace

void sync_library_items(const fs::path& folder) {
  // A cut list or a folder that cannot be read says nothing about which
  // recordings are gone: removing on that ground would take every item of
  // the folder out of the library, with the user's tags, notes and links.
  // Such a pass ends here and the next readable one catches up.
  auto cutlist = Cutlist::load(folder);
  if (!cutlist) return;
  auto recordings = list_recording_files(folder);
  if (!recordings) return;

  std::set<std::string> published;
  for (const fs::path& recording : *recordings) {
    if (!cutlist->recordings.contains(file_name_string(recording))) continue;
    std::error_code ec;
    if (!fs::is_regular_file(recording, ec)) continue;
    std::string title = file_stem_string(recording);
    if (title.empty()) continue;
    library::Item item = recording_item(recording, std::move(title), audio_exports(recording));
    published.insert(item.id);
    // A failed write still counts as published: the item stored earlier
    // must not be removed for it.
    (void)library::publish_item(std::move(item));
  }

  for (const library::Item& item : library::list_items()) {
    if (belongs_to(item, folder) && !published.contains(item.id)) (void)library::remove_item(item.id);
  }
}

}  // namespace sonivera
