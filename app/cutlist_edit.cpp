#include "app/cutlist_edit.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/state.h"
#include "core/cutlist_lock.h"
#include "core/cutlist_merge.h"

namespace sonivera {
namespace {

std::optional<FileStamp> cutlist_stamp(const std::filesystem::path& folder) {
  return file_stamp(folder / kCutlistFileName);
}

// The names whose entries differ between the two cut lists, a missing entry
// included.
std::vector<std::string> differing_entries(const Cutlist& a, const Cutlist& b) {
  std::vector<std::string> names;
  for (const auto& [name, edit] : a.recordings) {
    auto other = b.recordings.find(name);
    if (other == b.recordings.end() || !(other->second == edit)) names.push_back(name);
  }
  for (const auto& [name, edit] : b.recordings)
    if (!a.recordings.count(name)) names.push_back(name);
  return names;
}

// Puts the merged cut list in place of App.cutlist. A recording whose entry
// now comes from the other writer loses its undo history, which was about
// this window's version; so do the current split and part when it is the
// current recording.
void take_merged(App app, Cutlist merged) {
  const auto replaced = differing_entries(app.cutlist.peek(), merged);
  if (replaced.empty() && merged == app.cutlist.peek()) return;
  if (std::any_of(replaced.begin(), replaced.end(),
                  [&](const std::string& name) { return app.histories.peek().count(name); })) {
    app.histories.update([&](auto& histories) {
      for (const auto& name : replaced) histories.erase(name);
    });
  }
  if (auto current = current_name(app);
      current && std::find(replaced.begin(), replaced.end(), *current) != replaced.end()) {
    app.current_split.set_if_changed(std::nullopt);
    app.focused_part.set_if_changed(std::nullopt);
  }
  app.cutlist.set(std::move(merged));
}

// The save under the lock: another writer's changes first, then the write.
// `disk` follows what the file holds. Without the lock nothing is read or
// written and the stamp stays: a stamp taken now, paired with the old base,
// would hide another writer's save from the next one.
Status write_locked(App app, const std::filesystem::path& folder, CutlistOnDisk& disk) {
  auto lock = lock_cutlist(folder);
  if (!lock) return std::move(lock).error();
  const auto before = cutlist_stamp(folder);
  // A missing file, or one that cannot be read, is written over as it is.
  if (before && before != disk.stamp) {
    if (auto theirs = Cutlist::load(folder)) {
      take_merged(app, merge_cutlists(disk.cutlist, app.cutlist.peek(), *theirs));
      disk.cutlist = std::move(*theirs);
    }
  }
  Status written = app.cutlist.peek().save(folder);
  // Taken before the lock goes, so it is this window's own file.
  disk.stamp = cutlist_stamp(folder);
  // The new file may be in place even when the save reports a failure
  // (removing the older file's name failed).
  if (written || disk.stamp != before) disk.cutlist = app.cutlist.peek();
  return written;
}

}  // namespace

bool edit_current_recording(App app, const std::function<void(RecordingEdit&)>& change) {
  auto name = current_name(app);
  if (!name) return false;
  app.cutlist.update([&](Cutlist& cutlist) { change(cutlist.entry(*name)); });
  mark_dirty(app);
  return true;
}

const RecordingEdit* current_entry(App app) {
  const auto name = current_name(app);
  if (!name) return nullptr;
  const auto& recordings = app.cutlist.peek().recordings;
  const auto found = recordings.find(*name);
  return found == recordings.end() ? nullptr : &found->second;
}

const RecordingEdit* read_current_entry(App app) {
  const auto name = current_name(app);
  const Cutlist& cutlist = app.cutlist.read();
  if (!name) return nullptr;
  const auto found = cutlist.recordings.find(*name);
  return found == cutlist.recordings.end() ? nullptr : &found->second;
}

void mark_dirty(App app) { app.dirty_since.set(ui::now()); }

void save_cutlist(App app) {
  const auto since = app.dirty_since.peek();
  if (!since) return;
  app.dirty_since.set(std::nullopt);
  const auto folder = app.folder.peek();
  if (!folder) return;  // the changes stay in memory only
  CutlistOnDisk disk = app.cutlist_mtime.peek();
  Status written = write_locked(app, *folder, disk);
  if (written) {
    disk.failed_at.reset();
  } else {
    // Still unsaved, so nothing reloads over it and the next save retries.
    app.dirty_since.set(since);
    if (!disk.failed_at) app.error.set(std::string(kCutlistSaveFailed) + written.error().text());
    disk.failed_at = ui::now();
  }
  app.cutlist_mtime.set(std::move(disk));
}

}  // namespace sonivera
