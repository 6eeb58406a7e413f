/*
 * Answers the agent's questions about a folder and its recordings. Listing joins the files found
 * in the folder with the cut list by file name and takes status and counts from the stored edits.
 * The tools for a single recording check its path, create or change the edit through shared
 * helpers, and then have recording_json_after read the cut list again, so the answer shows what is
 * stored.
 */
#include "app/mcp/folder_tools.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <optional>
#include <utility>

#include "app/detection.h"
#include "app/mcp/recording_answers.h"
#include "app/mcp/recording_frame.h"
#include "app/preferences.h"
#include "core/recording_files.h"
#include "hearthframe/library/item_path.h"
#include "hearthframe/mcp/tool_arguments.h"

namespace sonivera {
namespace {

namespace fs = std::filesystem;
using hearthframe::mcp::ToolErr;
using hearthframe::mcp::ToolOk;
using hearthframe::mcp::ToolResult;
using json::Array;
using json::Object;
using json::Value;

ToolErr error_answer(const Error& error) { return ToolErr{error.text()}; }

// A detection parameter the agent gave as a number, in 32-bit float within
// [lo, hi]; a value beyond the float's range becomes its nearest bound
// first, since narrowing it would be undefined.
void store_parameter(const Value& arguments, std::string_view key, float lo, float hi, float& stored) {
  const auto given = hearthframe::mcp::number_of(arguments.find(key));
  // Without a number the stored parameter keeps its value, so a call may change just one of them.
  if (!given) return;
  const auto narrowed = static_cast<float>(std::fmin(std::fmax(*given, -double(FLT_MAX)), double(FLT_MAX)));
  // With the bounds -90 and -10, a given -200 is stored as -90 and 0 as -10; the agent gets no
  // error and sees the stored value in the answer.
  stored = std::fmin(std::fmax(lo, narrowed), hi);
}

}  // namespace

Value recording_list_entry(const fs::path& recording, const std::map<std::string, RecordingEdit>& recordings) {
  const std::string name = file_name_string(recording);
  const auto found = recordings.find(name);
  // Points into the caller's map, so no edit is copied; null stands for a recording the cut list
  // does not know.
  const RecordingEdit* edit = found == recordings.end() ? nullptr : &found->second;
  const auto counts = edit ? edit->split_counts() : RecordingEdit::SplitCounts{};
  return Object{{"path", path_utf8(recording)},
                {"name", name},
                {"kind", is_video_path(recording) ? "video" : "audio"},
                {"status", status_text(edit ? edit->status : RecordingStatus::Todo)},
                {"opened", edit ? edit->detected : false},
                {"splits_confirmed", counts.confirmed},
                {"splits_suggested", counts.suggested}};
}

ToolResult list_recordings(const Value& arguments) {
  std::optional<fs::path> folder;
  if (auto text = hearthframe::mcp::optional_text(arguments, "folder")) {
    folder = fs::path(*text);
  } else {
    folder = read_last_folder();
  }
  if (!folder) return ToolErr{"no folder is open in the Sonivera window: pass folder"};
  // Applies to the remembered folder as well as a given one; a relative path would depend on the
  // process's working directory, which the agent cannot see.
  if (!folder->is_absolute()) return ToolErr{"folder must be absolute"};
  const std::string shown = path_utf8(*folder);
  // The system would read the path only up to a NUL, another folder.
  auto files = hearthframe::library::holds_nul(*folder) ? Result<std::vector<fs::path>>(Error::os(EINVAL))
                                                         : list_recording_files(*folder);
  if (!files) return ToolErr{"could not read " + shown + ": " + files.error().text()};
  auto cutlist = read_folder_cutlist(*folder);
  if (!cutlist) return error_answer(cutlist.error());
  Array entries;
  // Walks the files rather than the cut list, so an entry whose file is not listed stays out,
  // while a file without an entry still appears as to do.
  for (const fs::path& file : *files) entries.push_back(recording_list_entry(file, cutlist->recordings));
  // A folder may hold both kinds, and the format label differs between them, so the same settings
  // are described once for audio and once for video.
  return ToolOk{Object{{"folder", shown},
                       {"recordings", std::move(entries)},
                       {"export", Object{{"audio", export_settings_json(cutlist->export_settings, false)},
                                         {"video", export_settings_json(cutlist->export_settings, true)}}}}};
}

ToolResult get_recording(const Value& arguments) {
  auto recording = check_recording_path(arguments);
  if (!recording) return error_answer(recording.error());
  // The edit is ensured while the arguments are evaluated, hence before recording_json_after reads
  // the cut list, so a first call already shows the new edit.
  return recording_json_after(*recording, ensure_recording_edit(*recording));
}

ToolResult detect(const Value& arguments) {
  auto recording = check_recording_path(arguments);
  if (!recording) return error_answer(recording.error());
  // The parameters are stored before the two detection steps, which receive the same edit; storing
  // them later would leave the splits and silences at odds with the values shown.
  auto detected = update_recording_edit(*recording, [&](RecordingEdit& edit, const Scan& scan) -> Status {
    store_parameter(arguments, "threshold_db", -90.0f, -10.0f, edit.detect.threshold_db);
    store_parameter(arguments, "min_silence_secs", 0.1f, 30.0f, edit.detect.min_silence_secs);
    store_parameter(arguments, "min_track_secs", 0.0f, 3600.0f, edit.detect.min_track_secs);
    suggest_splits(edit, scan);
    list_silences(edit, scan);
    return {};
  });
  return recording_json_after(*recording, detected);
}

}  // namespace sonivera
