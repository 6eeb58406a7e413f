/*
 * Exports a recording's tracks in one call and then marks it exported. The settings start as a
 * copy of the folder's, take the call's overrides, and must all parse before the export begins.
 * The marking is a separate update after a successful export, so a failed export does not reach
 * it; if the marking itself fails, the call answers with an error although the files are written.
 */
#include "app/mcp/export_tool.h"

#include <optional>
#include <string>
#include <utility>

#include "app/exporting.h"
#include "app/mcp/argument_values.h"
#include "app/mcp/recording_answers.h"
#include "app/mcp/recording_frame.h"
#include "core/recording_files.h"

namespace sonivera {
namespace {

using hearthframe::mcp::ToolErr;
using hearthframe::mcp::ToolOk;
using hearthframe::mcp::ToolResult;
using json::Value;

// Overrides `setting` with the parse of the member when it is a text.
template <class T, class Parse>
Status override_with(const Value& arguments, std::string_view key, Parse parse, T& setting) {
  const Value* given = arguments.find(key);
  // A member that is missing or not a text leaves the setting alone without an error: a "profile"
  // given as the number 320 exports with the folder's profile.
  if (!given || !given->is_string()) return {};
  auto parsed = parse(given->as_string());
  if (!parsed) return std::move(parsed).error();
  setting = *parsed;
  return {};
}

// The folder's settings with the call's overrides, in a fixed order; the
// first one that does not parse is the answer.
Result<ExportSettings> call_settings(const Value& arguments, ExportSettings settings) {
  if (auto st = override_with(arguments, "profile", parse_profile, settings.profile); !st) return std::move(st).error();
  if (auto st = override_with(arguments, "normalize", parse_normalize, settings.normalize); !st)
    return std::move(st).error();
  if (auto st = override_with(arguments, "video_quality", parse_video_quality, settings.video); !st)
    return std::move(st).error();
  if (auto st = override_with(arguments, "denoise", parse_denoise, settings.denoise); !st)
    return std::move(st).error();
  return settings;
}

}  // namespace

ToolResult export_tracks(const Value& arguments) {
  auto recording = check_recording_path(arguments);
  if (!recording) return ToolErr{recording.error().text()};
  auto prepared = prepare_recording(*recording);
  if (!prepared) return ToolErr{prepared.error().text()};
  // A copy: this call's settings are never written back to the folder.
  auto settings = call_settings(arguments, prepared->cutlist.export_settings);
  if (!settings) return ToolErr{settings.error().text()};

  auto report = export_recording_blocking(recording->path, prepared->scan, &prepared->edit, *settings);
  if (!report) return ToolErr{report.error().text()};
  // Changes the status alone on the edit handed in, instead of storing prepared->edit, which was
  // read before the export and may be out of date by now.
  auto marked = update_recording_edit(*recording, [](RecordingEdit& edit, const Scan&) -> Status {
    edit.status = RecordingStatus::Exported;
    return {};
  });
  if (!marked) return ToolErr{marked.error().text()};

  json::Array files;
  for (const auto& file : report->files) files.emplace_back(path_utf8(file));
  // Labels the settings this call used, overrides included, so they can differ from what the
  // folder stores.
  json::Object answer = export_settings_json(*settings, is_video_path(recording->path));
  answer.erase("naming");
  answer.set("folder", path_utf8(report->folder));
  answer.set("files", std::move(files));
  return ToolOk{Value(std::move(answer))};
}

}  // namespace sonivera
