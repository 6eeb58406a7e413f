/*
 * Keeps the disk, the app's per-recording maps and the selection in step when a recording is
 * trashed or renamed. Both operations refuse first while an export of the file runs, release the
 * player if the file is the current one, then change the disk. The maps are touched only after
 * that change succeeded, so a failure leaves them describing the file that is still there. Cut
 * list, histories and exports are keyed by file name, scans and loudness by full path, so both
 * forms of the name are carried along.
 */
#include "app/delete_and_rename.h"

#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "app/ab.h"
#include "app/cutlist_edit.h"
#include "app/opening.h"
#include "app/state.h"
#include "core/recording_files.h"
#include "core/rename_without_replacing.h"
#include "core/track_plan.h"
#include "platform/trash/trash.h"

namespace sonivera {
namespace {

namespace fs = std::filesystem;
using Path = fs::path;

constexpr std::string_view kExportBusyDeleting = "Wait for the export to finish before deleting.";
constexpr std::string_view kCleaningBusy = "Wait for Apply cuts to finish before deleting.";
constexpr std::string_view kExportBusyRenaming = "Wait for the export to finish before renaming.";

std::string quoted(const std::string& name) { return "\u201c" + name + "\u201d"; }

// Exports are found by file name, not path; a recording without an entry counts as not busy.
bool export_busy(App app, const std::string& name) {
  const auto& exports = app.exports.peek();
  const auto found = exports.find(name);
  return found != exports.end() && is_busy(found->second);
}

// Null when the path has no scan entry or its scan is in another state than Ready. The returned
// pointer shares ownership, so the scan outlives a later change of the map.
std::shared_ptr<const Scan> ready_scan(App app, const Path& path) {
  const auto& scans = app.scans.peek();
  const auto found = scans.find(path);
  if (found == scans.end()) return nullptr;
  const auto* ready = std::get_if<scan_state::Ready>(&found->second);
  return ready ? ready->scan : nullptr;
}

// Must run before the disk change, so that the player lets go of the recording while its path
// still holds. If the change then fails, the caller undoes this with reload_current.
void unload_for_disk_change(App app) {
  stop_ab(app);
  app.player.peek().unload();
}

// After a failed change on disk the recording is still current: Space must
// play it again.
void reload_current(App app) {
  const auto path = current_path(app);
  if (!path) return;
  if (auto scan = ready_scan(app, *path)) load_player(app.player.peek(), *path, *scan);
}

// lstat does not follow links, so a link to a folder answers false, as does a missing path.
bool is_directory_entry(const Path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Another file's name is never replaced; the same file under another letter
// case (a case-insensitive file system) is renamed in place.
bool rename_on_disk(const Path& from, const Path& to) {
  struct stat st;
  // Callers have already asked rename_target_taken, so an entry found here is the source itself,
  // as when "Take.wav" becomes "take.wav". Renaming without replacing would refuse that case.
  if (::lstat(to.c_str(), &st) == 0) return ::rename(from.c_str(), to.c_str()) == 0;
  return rename_without_replacing(from, to);
}

// Moves one value to a new key. A missing key leaves the map as it was, and a value already stored
// under the new key is overwritten, so leftovers of an earlier file with that name give way.
template <class Map, class Key>
void move_key(Map& map, const Key& from, const Key& to) {
  auto node = map.extract(from);
  if (node.empty()) return;
  node.key() = to;
  map.insert_or_assign(to, std::move(node.mapped()));
}

}  // namespace

// Tells whether another file holds the new name, by comparing device and inode instead of
// spelling. A target that can't be read counts as free, while an unreadable source counts as
// taken, because the two can't then be shown to be the same file. A dangling link at the target
// still occupies the name.
bool rename_target_taken(const Path& old_path, const Path& new_path) {
  struct stat target;
  if (::lstat(new_path.c_str(), &target) != 0) return false;
  struct stat source;
  if (::lstat(old_path.c_str(), &source) != 0) return true;
  return !(source.st_dev == target.st_dev && source.st_ino == target.st_ino);
}

void trash_recording(App app, const Path& path) {
  const std::string name = file_name_string(path);
  if (export_busy(app, name)) {
    app.error.set(std::string(kExportBusyDeleting));
    return;
  }
  if (app.cleaning.peek()) {
    app.error.set(std::string(kCleaningBusy));
    return;
  }
  // Read before anything changes, because the choice of the next selection below depends on what
  // was current at the start.
  const auto current = current_path(app);
  const bool was_current = current == path;
  if (was_current) unload_for_disk_change(app);
  // A failure returns before any map is touched, so the recording keeps its cuts and history.
  if (auto trashed = platform::move_to_trash(path); !trashed) {
    app.error.set("Could not move " + name + " to the Trash: " + trashed.error().text());
    if (was_current) reload_current(app);
    return;
  }
  app.cutlist.update([&](Cutlist& cutlist) { cutlist.recordings.erase(name); });
  app.histories.update([&](auto& histories) { histories.erase(name); });
  app.exports.update([&](auto& exports) { exports.erase(name); });
  app.scans.update([&](auto& scans) { scans.erase(path); });
  app.loudness.update([&](auto& maps) { maps.erase(path); });
  // The last cleaning names two files; losing either one makes the record useless, so it is
  // cleared for both.
  if (const auto& last = app.last_cleaned.peek(); last && (last->source == path || last->copy == path))
    app.last_cleaned.set(std::nullopt);
  mark_dirty(app);
  save_cutlist(app);

  // This is still the list from before the refresh, so the trashed path can be found in it and its
  // neighbours read off.
  const auto files = app.files.peek();
  const auto listed = std::find(files.begin(), files.end(), path);
  const size_t p = listed == files.end() ? 0 : static_cast<size_t>(listed - files.begin());
  // The next recording is preferred, then the one before. With a, b and c listed, trashing b gives
  // p = 1 and selects c; trashing c gives p = 2, and since 3 is not below 3, b is selected.
  if (was_current && p + 1 < files.size()) {
    refresh_folder(app, files[p + 1]);
  } else if (was_current && p > 0) {
    refresh_folder(app, files[p - 1]);
  } else if (!was_current && current) {
    refresh_folder(app, *current);
  } else {
    // Reached when the current recording had no neighbour to move to, or when nothing was current.
    refresh_folder(app, path);
    app.selected.set(std::nullopt);
    // The refresh loaded the first recording, which is not selected.
    app.player.peek().unload();
  }
}

void rename_recording(App app, std::string_view typed) {
  const auto current = current_path(app);
  if (!current) return;
  const Path old_path = *current;
  // Relies on current_path giving a path only while a recording is selected.
  const size_t index = *app.selected.peek();
  const auto renamed = renamed_recording_path(old_path, typed);
  if (!renamed) return;
  const Path new_path = *renamed;
  const std::string old_name = file_name_string(old_path);
  const std::string new_name = file_name_string(new_path);
  if (export_busy(app, old_name)) {
    app.error.set(std::string(kExportBusyRenaming));
    return;
  }
  if (rename_target_taken(old_path, new_path)) {
    app.error.set("There is already a file named " + quoted(new_name) + ".");
    return;
  }
  const auto old_dir = export_folder(old_path);
  const auto new_dir = export_folder(new_path);
  // The export folder follows its recording only when it exists as a real directory. Its name is
  // checked before the file is renamed, so a clash refuses the whole rename instead of leaving it
  // half done.
  const bool move_folder = old_dir && new_dir && is_directory_entry(*old_dir);
  if (move_folder && rename_target_taken(*old_dir, *new_dir)) {
    app.error.set("There is already a folder named " + quoted(file_name_string(*new_dir)) + ".");
    return;
  }
  unload_for_disk_change(app);
  if (!rename_on_disk(old_path, new_path)) {
    // The message is built before reload_current, whose own system calls could replace the last
    // system error.
    app.error.set("Could not rename the file: " + Error::last_os().text());
    reload_current(app);
    return;
  }
  // The file already has its new name at this point, so a folder failure is only reported and the
  // maps still follow the file.
  if (move_folder && !rename_on_disk(*old_dir, *new_dir))
    app.error.set("Renamed the file, but not its export folder: " + Error::last_os().text());

  // Copied out before the maps are changed, because the old key is gone afterwards and the scan is
  // needed again for the player.
  const auto scan_entry = [&]() -> std::optional<ScanState> {
    const auto& scans = app.scans.peek();
    const auto found = scans.find(old_path);
    if (found == scans.end()) return std::nullopt;
    return found->second;
  }();
  const bool had_loudness = app.loudness.peek().count(old_path) > 0;
  if (app.cutlist.peek().recordings.count(old_name))
    app.cutlist.update([&](Cutlist& cutlist) { move_key(cutlist.recordings, old_name, new_name); });
  if (app.histories.peek().count(old_name))
    app.histories.update([&](auto& histories) { move_key(histories, old_name, new_name); });
  if (app.exports.peek().count(old_name))
    app.exports.update([&](auto& exports) { move_key(exports, old_name, new_name); });
  if (scan_entry) app.scans.update([&](auto& scans) { move_key(scans, old_path, new_path); });
  if (had_loudness) app.loudness.update([&](auto& maps) { move_key(maps, old_path, new_path); });

  std::shared_ptr<const Scan> scan;
  if (scan_entry)
    if (const auto* ready = std::get_if<scan_state::Ready>(&*scan_entry)) scan = ready->scan;
  // Existing loudness maps were moved above. Otherwise they are requested under the new path,
  // which needs a finished scan.
  if (!had_loudness && scan) app.scanner.update([&](Scanner& scanner) { scanner.request_loudness(new_path, scan); });

  auto files = app.files.peek();
  if (index < files.size()) files[index] = new_path;
  // The new name can change the recording's place, so the selection is found again by path.
  // Renaming a to d in a, b, c gives b, c, d and moves the selection from 0 to 2.
  std::stable_sort(files.begin(), files.end(), file_name_less);
  const auto placed = std::find(files.begin(), files.end(), new_path);
  app.files.set(files);
  app.selected.set(placed == files.end() ? index : static_cast<size_t>(placed - files.begin()));

  // Without a finished scan there is nothing to load, and the old entry belonged to the old path,
  // so a scan is requested for the new one.
  if (scan)
    load_player(app.player.peek(), new_path, *scan);
  else
    app.scanner.update([&](Scanner& scanner) { scanner.request_scan(new_path); });
  app.playhead.set(0);
  mark_dirty(app);
  save_cutlist(app);
}

}  // namespace sonivera
