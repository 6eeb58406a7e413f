/*
 * Turns the arguments of three agent tools into changes of a recording's edit: track titles and
 * left-out tracks, pasted titles, and the status. Each tool checks the path and its own arguments'
 * presence first, then makes its change inside update_recording_edit, which scans, locks and
 * saves. A refusal before that point therefore costs no scan.
 */
#include "app/mcp/review_tools.h"

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/mcp/argument_values.h"
#include "app/mcp/recording_answers.h"
#include "app/mcp/recording_frame.h"
#include "core/text.h"
#include "core/tracklist_parser.h"
#include "hearthframe/mcp/tool_arguments.h"

namespace sonivera {
namespace {

using hearthframe::mcp::ToolErr;
using hearthframe::mcp::ToolOk;
using hearthframe::mcp::ToolResult;
using json::Value;

// Changes one track in place. A missing title or keep, or one of the wrong type, leaves that field
// as it was.
Status set_one_track(const Value& element, RecordingEdit& edit) {
  const auto track = hearthframe::mcp::unsigned_of(element.find("track"));
  if (!track) return Error("each track needs its number");
  // Splits divide the recording, so there is one more track than splits: with 2 splits, tracks 1
  // to 3 exist and 4 is refused. Zero must be refused too, since the subtraction below would wrap
  // around.
  const uint64_t count = edit.splits.size() + 1;
  if (*track == 0 || *track > count) {
    return Error("no track " + std::to_string(*track) + ": it has " + std::to_string(count));
  }
  // The agent counts tracks from 1.
  TrackMeta& meta = *edit.track_meta(*track - 1);
  if (const Value* title = element.find("title"); title && title->is_string())
    meta.title = std::string(trim_white_space(title->as_string()));
  // The edit stores the opposite of the argument: keep false sets drop to true.
  if (const Value* keep = element.find("keep"); keep && keep->is_bool()) meta.drop = !keep->as_bool();
  return {};
}

}  // namespace

ToolResult set_tracks(const Value& arguments) {
  auto recording = check_recording_path(arguments);
  if (!recording) return ToolErr{recording.error().text()};
  const Value* tracks = arguments.find("tracks");
  if (!tracks || !tracks->is_array()) return ToolErr{"tracks is required"};
  // An error inside the change leaves the cut list unwritten, so the
  // elements before it take no effect either.
  auto changed = update_recording_edit(*recording, [&](RecordingEdit& edit, const Scan&) -> Status {
    for (const Value& element : tracks->as_array()) {
      if (auto set = set_one_track(element, edit); !set) return set;
    }
    return {};
  });
  return recording_json_after(*recording, changed);
}

ToolResult paste_tracklist(const Value& arguments) {
  auto recording = check_recording_path(arguments);
  if (!recording) return ToolErr{recording.error().text()};
  auto text = hearthframe::mcp::required_text(arguments, "text");
  if (!text) return ToolErr{text.error().text()};
  const std::vector<std::string> titles = parse_tracklist(*text);
  if (titles.empty()) return ToolErr{"the tracklist has no titles in it"};
  // The change answers the count from apply_titles, which update_recording_edit passes through
  // once the save succeeded.
  auto set = update_recording_edit(*recording, [&](RecordingEdit& edit, const Scan&) -> Result<size_t> {
    return edit.apply_titles(titles);
  });
  if (!set) return ToolErr{set.error().text()};
  ToolResult answer = recording_json(*recording);
  // The titles are already saved here. If the recording's answer is an error, it is returned as it
  // is, without the counts.
  if (auto* ok = std::get_if<ToolOk>(&answer)) {
    ok->value.as_object().set("titles_set", *set);
    ok->value.as_object().set("titles_in_tracklist", titles.size());
  }
  return answer;
}

ToolResult set_status(const Value& arguments) {
  auto recording = check_recording_path(arguments);
  if (!recording) return ToolErr{recording.error().text()};
  auto text = hearthframe::mcp::required_text(arguments, "status");
  if (!text) return ToolErr{text.error().text()};
  auto status = parse_status(*text);
  if (!status) return ToolErr{status.error().text()};
  // Opening the frame also completes a first detection, so setting a status on a new recording
  // stores its splits as well.
  auto stored = update_recording_edit(*recording, [&](RecordingEdit& edit, const Scan&) -> Status {
    edit.status = *status;
    return {};
  });
  if (!stored) return ToolErr{stored.error().text()};
  return ToolOk{json::Object{{"path", path_utf8(recording->path)}, {"status", status_text(*status)}}};
}

}  // namespace sonivera
