/*
 * Checks the path an agent sends, loads the recording's scan and its folder's cut list, and saves
 * a changed edit under the cut-list lock. RecordingEditFrame::open gathers these pieces, the
 * caller changes edit(), and save() compares the cut list with its as_read_ copy to decide whether
 * to write. prepare_recording runs that cycle with an empty change and then loads everything again
 * for tools that only read.
 */
#include "app/mcp/recording_frame.h"

#include "app/detection.h"
#include "audio/analysis_cache.h"
#include "core/recording_files.h"
#include "hearthframe/library/publishing.h"
#include "hearthframe/mcp/tool_arguments.h"

namespace sonivera {
namespace {

namespace fs = std::filesystem;

Error not_a_file(const fs::path& path) { return Error(path_utf8(path) + " is not a file"); }

}  // namespace

Result<RecordingPath> check_recording_path(const json::Value& arguments) {
  auto text = hearthframe::mcp::required_text(arguments, "path");
  if (!text) return std::move(text).error();
  const fs::path path = *text;
  // A relative path would depend on the server's working directory, which the agent doesn't know.
  if (!path.is_absolute()) return Error("path must be absolute");
  // Only a regular file: a FIFO or a device named like a recording would
  // block the server's one thread in the scan for as long as it stays open.
  if (!hearthframe::library::is_existing_file(path)) return not_a_file(path);
  if (!is_recording_path(path)) {
    return Error(path_utf8(path) + " is not a recording Sonivera opens (MP3, WAV, MP4, M4V, MOV)");
  }
  if (!path.has_parent_path()) return Error("the recording has no folder");
  return RecordingPath{path, path.parent_path(), file_name_string(path)};
}

Result<std::shared_ptr<const Scan>> scan_recording(const fs::path& path) {
  auto scan = scan_cached(path, [](float) {});
  if (!scan) return Error("could not read " + path_utf8(path) + ": " + scan.error().text());
  // The scan is moved into shared const ownership, so frames and prepared recordings hold it
  // without copying its data.
  return std::shared_ptr<const Scan>(std::make_shared<Scan>(std::move(*scan)));
}

Result<Cutlist> read_folder_cutlist(const fs::path& folder) {
  auto cutlist = Cutlist::load(folder);
  if (!cutlist) return Error("could not read the cutlist in " + path_utf8(folder) + ": " + cutlist.error().text());
  return cutlist;
}

std::string cutlist_save_error(const Error& error) { return "could not save the cutlist: " + error.text(); }

Status enter_recording_edit(const fs::path& folder, const std::string& file_name, RecordingEdit edit) {
  // Taken before the read and kept until return, so no other holder of the lock can save between
  // this read and this save. A failed lock is reported only at the save step, after any read
  // error.
  auto lock = lock_cutlist(folder);
  auto cutlist = read_folder_cutlist(folder);
  if (!cutlist) return std::move(cutlist).error();
  cutlist->recordings.insert_or_assign(file_name, std::move(edit));
  if (!lock) return Error(cutlist_save_error(lock.error()));
  if (auto saved = cutlist->save(folder); !saved) return Error(cutlist_save_error(saved.error()));
  return {};
}

// cutlist_ must be declared before as_read_: members are initialised in declaration order, so
// cutlist_ copies the parameter before as_read_ moves it away.
RecordingEditFrame::RecordingEditFrame(std::shared_ptr<const Scan> scan, Result<CutlistLock> lock, fs::path folder,
                                       std::string file_name, Cutlist cutlist)
    : scan_(std::move(scan)),
      lock_(std::move(lock)),
      folder_(std::move(folder)),
      file_name_(std::move(file_name)),
      cutlist_(cutlist),
      as_read_(std::move(cutlist)) {}

Result<RecordingEditFrame> RecordingEditFrame::open(const RecordingPath& recording) {
  // The scan comes first and outside the lock: it may take minutes, and the
  // window waits for the lock whenever it saves.
  auto scan = scan_recording(recording.path);
  if (!scan) return std::move(scan).error();
  auto lock = lock_cutlist(recording.folder);
  auto cutlist = read_folder_cutlist(recording.folder);
  if (!cutlist) return std::move(cutlist).error();
  RecordingEditFrame frame(std::move(*scan), std::move(lock), recording.folder, recording.file_name,
                           std::move(*cutlist));
  // Creates a missing entry, which edit() needs because at() throws without it. This happens after
  // as_read_ was filled, so a new entry or a first detection counts as a difference and save()
  // writes it.
  frame.cutlist_.entry(frame.file_name_);
  ensure_detected(frame.edit(), frame.scan());
  return frame;
}

Status RecordingEditFrame::save() {
  // Comes before the lock check, so an unchanged cut list succeeds even in a folder where the lock
  // failed.
  if (cutlist_ == as_read_) return {};
  if (!lock_) return Error(cutlist_save_error(lock_.error()));
  if (auto saved = cutlist_.save(folder_); !saved) return Error(cutlist_save_error(saved.error()));
  as_read_ = cutlist_;
  return {};
}

Status ensure_recording_edit(const RecordingPath& recording) {
  return update_recording_edit(recording, [](RecordingEdit&, const Scan&) -> Status { return {}; });
}

Result<PreparedRecording> prepare_recording(const RecordingPath& recording) {
  if (auto prepared = ensure_recording_edit(recording); !prepared) return std::move(prepared).error();
  auto scan = scan_recording(recording.path);
  if (!scan) return std::move(scan).error();
  auto cutlist = read_folder_cutlist(recording.folder);
  if (!cutlist) return std::move(cutlist).error();
  const auto found = cutlist->recordings.find(recording.file_name);
  // Copied here, before *cutlist is moved from below, because found points into its map.
  RecordingEdit edit = found == cutlist->recordings.end() ? RecordingEdit{} : found->second;
  return PreparedRecording{std::move(*scan), std::move(*cutlist), std::move(edit)};
}

}  // namespace sonivera
