/*
 * Makes new recordings, either by cutting an existing one or by fetching one from a web address.
 * The copy goes from a checked path to a prepared recording, a plan drawn from its edit, the
 * written file and last the entry in the cut list; a failure ends the call at that step. Both
 * tools answer with the new file's path, which the agent can hand to get_recording.
 */
#include "app/mcp/copy_and_download_tools.h"

#include <optional>
#include <string>
#include <utility>

#include "app/cleaning.h"
#include "app/download.h"
#include "app/mcp/recording_frame.h"
#include "core/recording_files.h"
#include "core/saturate.h"
#include "core/tracks.h"
#include "hearthframe/mcp/tool_arguments.h"

namespace sonivera {
namespace {

using hearthframe::mcp::ToolErr;
using hearthframe::mcp::ToolOk;
using hearthframe::mcp::ToolResult;
using json::Object;
using json::Value;

constexpr std::string_view kCopyNote = "The copy keeps the tracks and their titles; get_recording shows it.";
constexpr std::string_view kDownloadNote = "Call get_recording with this path to split it.";

}  // namespace

ToolResult apply_cuts(const Value& arguments) {
  auto recording = check_recording_path(arguments);
  if (!recording) return ToolErr{recording.error().text()};
  auto prepared = prepare_recording(*recording);
  if (!prepared) return ToolErr{prepared.error().text()};
  const RecordingEdit& edit = prepared->edit;

  const uint64_t length = prepared->scan->info.frames;
  // Two empty cases end the call before a copy is written: nothing to remove, tested here, and
  // nothing to keep, tested on the plan below.
  if (edit.cut_ranges(length).empty())
    return ToolErr{"nothing is cut in this recording yet: no silence at the tracks' edges and no track left out"};
  CleanedCopyPlan plan = edit.cleaned_copy(length);
  if (plan.keep.empty()) return ToolErr{"every track is left out: there is nothing to keep"};

  const bool video = is_video_path(recording->path);
  const std::optional<uint8_t> crf =
      video ? std::optional<uint8_t>(prepared->cutlist.export_settings.video.crf) : std::nullopt;
  auto copy = write_cleaned_copy(recording->path, *prepared->scan, plan.keep, cleaned_name(recording->path), crf, {});
  if (!copy) return ToolErr{copy.error().text()};
  // The splits in the plan must move by the offset the written copy reports, before the edit is
  // handed over below: with an offset of 1000 frames, a split at 44100 goes to 45100.
  for (Split& split : plan.edit.splits) split.at = saturating_add(split.at, copy->offset);
  // Entered under the cut-list lock, replacing an entry of that name, and
  // written in any case; a failure leaves the copy on the disk.
  if (auto entered = enter_recording_edit(recording->folder, file_name_string(copy->path), std::move(plan.edit));
      !entered)
    return ToolErr{entered.error().text()};
  return ToolOk{Object{{"path", path_utf8(copy->path)}, {"note", kCopyNote}}};
}

ToolResult download_recording(const Value& arguments) {
  auto url = hearthframe::mcp::required_text(arguments, "url");
  if (!url) return ToolErr{url.error().text()};
  if (!url->starts_with("https://") && !url->starts_with("http://")) return ToolErr{"url should start with https://"};
  const Value* video = arguments.find("video");
  // Only a JSON true asks for the video; a missing member, null, the text "true" or the number 1
  // gives audio.
  const DownloadKind kind = video && video->is_bool() && video->as_bool() ? DownloadKind::Video : DownloadKind::Audio;
  auto saved = download_blocking(*url, kind);
  if (!saved) return ToolErr{saved.error().text()};
  // A bare file name has no parent, so "folder" is then null rather than left out.
  const Value folder = saved->has_parent_path() ? Value(path_utf8(saved->parent_path())) : Value(nullptr);
  return ToolOk{Object{{"path", path_utf8(*saved)}, {"folder", folder}, {"note", kDownloadNote}}};
}

}  // namespace sonivera
