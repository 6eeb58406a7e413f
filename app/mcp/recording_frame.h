// The frame every agent tool that names a recording runs in: the checked
// path, the recording's analysis, the folder's cut list, and one change of
// the recording's edit saved with the cut list's discipline. Its errors are
// the texts the agent reads. Nothing is kept between calls: the window may
// have changed the file meanwhile.
//
//   auto recording = check_recording_path(arguments);
//   if (!recording) return ToolErr{recording.error().text()};
//   auto titled = update_recording_edit(*recording, [&](RecordingEdit& edit, const Scan&) -> Result<size_t> {
//     return edit.apply_titles(titles);
//   });
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "audio/scan.h"
#include "core/cutlist.h"
#include "core/cutlist_lock.h"
#include "core/error.h"
#include "core/json_value.h"

namespace sonivera {

// A recording named by the agent, as check_recording_path accepted it.
struct RecordingPath {
  std::filesystem::path path;    // the argument "path", trimmed
  std::filesystem::path folder;  // its parent
  std::string file_name;         // its key in the folder's cut list

  bool operator==(const RecordingPath&) const = default;
};

// The argument "path": given, absolute, a regular file (links followed),
// with a recording's extension and a folder; else the first failure's text.
Result<RecordingPath> check_recording_path(const json::Value& arguments);

// The recording's analysis, from its cache when that is valid for the file:
// "could not read {path}: {error}".
Result<std::shared_ptr<const Scan>> scan_recording(const std::filesystem::path& path);

// "could not read the cutlist in {folder}: {error}".
Result<Cutlist> read_folder_cutlist(const std::filesystem::path& folder);

// "could not save the cutlist: {error}".
std::string cutlist_save_error(const Error& error);

// Enters `edit` in the folder's cut list under `file_name`, replacing an
// entry of that name (a copy the tool has just written), and writes the cut
// list, under the cut-list lock like every change. The errors are those of
// read_folder_cutlist and cutlist_save_error.
Status enter_recording_edit(const std::filesystem::path& folder, const std::string& file_name, RecordingEdit edit);

// The steps of update_recording_edit around the change; use that instead.
class RecordingEditFrame {
 public:
  // Scans, then locks and reads the cut list, and completes the edit's
  // detection; the lock is held from here to save().
  static Result<RecordingEditFrame> open(const RecordingPath& recording);

  RecordingEdit& edit() { return cutlist_.recordings.at(file_name_); }
  const Scan& scan() const { return *scan_; }
  // Writes the cut list when it differs from the one read.
  Status save();

 private:
  RecordingEditFrame(std::shared_ptr<const Scan> scan, Result<CutlistLock> lock, std::filesystem::path folder,
                     std::string file_name, Cutlist cutlist);

  std::shared_ptr<const Scan> scan_;
  // A folder where the lock cannot be taken (one the user may not write)
  // is still read; only a save needs the lock.
  Result<CutlistLock> lock_;
  std::filesystem::path folder_;
  std::string file_name_;
  Cutlist cutlist_;
  Cutlist as_read_;
};

// Applies `change` to the recording's edit, which is created with the
// defaults when the cut list has none and detected first when it never
// was. `change(RecordingEdit&, const Scan&)` answers a Result; its error is
// the answer and nothing is written. The cut list is written only when it
// changed, under the cut-list lock held since it was read, so no edit that
// another writer saved in between is lost.
template <class Change>
auto update_recording_edit(const RecordingPath& recording, Change&& change)
    -> std::invoke_result_t<Change&, RecordingEdit&, const Scan&> {
  auto frame = RecordingEditFrame::open(recording);
  if (!frame) return std::move(frame).error();
  auto value = change(frame->edit(), frame->scan());
  if (!value) return value;
  if (auto saved = frame->save(); !saved) return std::move(saved).error();
  return value;
}

// update_recording_edit without a change of its own: the recording gets its
// edit and its first detection when it had none, written then.
Status ensure_recording_edit(const RecordingPath& recording);

// A recording for a tool that works from its edit without changing it (an
// export, a cleaned copy): ensure_recording_edit, then the analysis and the
// folder's cut list read again.
struct PreparedRecording {
  std::shared_ptr<const Scan> scan;
  Cutlist cutlist;
  // The recording's edit in `cutlist`; the default edit when another writer
  // took it out meanwhile.
  RecordingEdit edit;
};
Result<PreparedRecording> prepare_recording(const RecordingPath& recording);

}  // namespace sonivera
