// The open folder's cut list in the window: the frame every edit of a
// recording goes through, the dirty mark, and saving. A save holds the
// cut-list lock and keeps what another writer (the agent) saved since this
// window last read or wrote the file, writing only its own changes over it.
//
//   edit_current_recording(app, [](RecordingEdit& e) { e.status = RecordingStatus::Done; });
//   save_cutlist(app);  // discrete edits save at once; a drag leaves it to the tick
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "core/cutlist.h"
#include "core/file_stamp.h"
#include "ui/clock.h"

namespace sonivera {

struct App;

// The banner's words before a failed write's error.
inline constexpr std::string_view kCutlistSaveFailed = "Could not save the cutlist: ";

// The folder's cut-list file as this window last read or wrote it: the value
// of App.cutlist_mtime.
struct CutlistOnDisk {
  // None when the file could not be looked up. A reader takes it before
  // reading, so a write in between shows as a change.
  std::optional<FileStamp> stamp;
  // The cut list then: what a save compares App.cutlist with to tell this
  // window's changes from another writer's.
  Cutlist cutlist;
  // When the latest write failed; none after a good one. A streak of
  // failures is shown once.
  std::optional<ui::TimePoint> failed_at = std::nullopt;

  bool operator==(const CutlistOnDisk&) const = default;
};

// Changes the current recording's edit, created with the defaults when the
// cut list has none, in one write of App.cutlist (one notification), then
// sets the dirty mark. Without a current recording nothing happens and
// `change` is not called; the result says which.
bool edit_current_recording(App app, const std::function<void(RecordingEdit&)>& change);

// The current recording's entry in App.cutlist without creating one (and
// without subscribing); valid until the cut list next changes.
const RecordingEdit* current_entry(App app);
// The same read through the signals: in a render it subscribes to the
// selection and the cut list, so a view follows both.
const RecordingEdit* read_current_entry(App app);

// App.dirty_since := now: the cut list differs from the file. Every change
// stamps it again, so a run of changes is written once, after the last.
void mark_dirty(App app);

// Writes a dirty cut list to the open folder and clears the mark; nothing
// without the mark, nothing but clearing it without a folder. Under the
// cut-list lock, a file changed by another writer since App.cutlist_mtime is
// read first: its recordings stay, except those this window changed,
// removed or added since, and App.cutlist takes the result (the undo
// histories of the recordings taken from the file are emptied). A failed
// write keeps the mark and shows "Could not save the cutlist: {}" at the
// first failure of a streak. The file's stamp is recorded in every case.
void save_cutlist(App app);

}  // namespace sonivera
