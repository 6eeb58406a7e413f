/*
 * Applies an agent's confirm, move, remove and add requests to a recording's splits in two phases.
 * parse_work turns each id and time into a frame position against the untouched list, and
 * apply_work then looks splits up by position. Ids are indexes that shift as splits come and go,
 * while positions keep their meaning between steps. Both phases run inside one
 * update_recording_edit, so an error from the first leaves nothing written.
 */
#include "app/mcp/split_editing.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "app/mcp/recording_answers.h"
#include "app/mcp/recording_frame.h"
#include "app/mcp/tool_catalogue.h"
#include "core/decimal_text.h"
#include "core/detect.h"
#include "core/recording_files.h"
#include "core/saturate.h"
#include "hearthframe/mcp/tool_arguments.h"

namespace sonivera {
namespace {

using hearthframe::mcp::ToolErr;
using hearthframe::mcp::ToolResult;
using hearthframe::mcp::unsigned_of;
using json::Array;
using json::Number;
using json::Value;

// The work of one call, all positions, built before anything changes.
struct SplitWork {
  std::vector<uint64_t> confirm;
  std::vector<std::pair<uint64_t, uint64_t>> move;  // from, to
  std::vector<uint64_t> remove;
  std::vector<uint64_t> add;
};

// The number as the agent wrote it: an integer exactly, else the shortest
// decimal form without exponent.
std::string number_text(const Number& n) {
  switch (n.kind) {
    case Number::Kind::U64: return std::to_string(n.u);
    case Number::Kind::I64: return std::to_string(n.i);
    case Number::Kind::F64: break;
  }
  return shortest_decimal(n.f);
}

// Answers null for a missing key and for a value that is not an array, so parse_work skips such an
// argument without an error.
const Array* array_of(const Value& arguments, std::string_view key) {
  const Value* value = arguments.find(key);
  return value && value->is_array() ? &value->as_array() : nullptr;
}

// A value that is not a boolean counts as missing and gives `otherwise`.
bool flag_of(const Value& arguments, std::string_view key, bool otherwise) {
  const Value* value = arguments.find(key);
  return value && value->is_bool() ? value->as_bool() : otherwise;
}

// The first split at exactly `position`.
std::optional<size_t> split_at(const std::vector<Split>& splits, uint64_t position) {
  const auto found = std::find_if(splits.begin(), splits.end(), [&](const Split& s) { return s.at == position; });
  if (found == splits.end()) return std::nullopt;
  return static_cast<size_t>(found - splits.begin());
}

// Pairs each split's present position with its target. The split is found by its old position
// later, so the id is needed only here.
Result<std::vector<std::pair<uint64_t, uint64_t>>> parse_moves(const Array& moves, const std::vector<Split>& splits,
                                                               const Scan& scan, bool snap) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for (const Value& move : moves) {
    const auto id = unsigned_of(move.find("id"));
    if (!id) return Error("each move needs an id");
    if (*id >= splits.size()) return Error("no split " + std::to_string(*id));
    const Value* to = move.find("to");
    if (!to || !to->is_number()) return Error("each move needs to, in seconds");
    auto position = split_position(to->as_number(), scan, snap);
    if (!position) return std::move(position).error();
    out.emplace_back(splits[*id].at, *position);
  }
  return out;
}

// Reads from `edit` and changes nothing. With splits at 100, 200 and 300, remove [0, 1] becomes
// positions 100 and 200; used as indexes one after the other, id 1 would hit 300 once 100 was
// gone.
Result<SplitWork> parse_work(const Value& arguments, const RecordingEdit& edit, const Scan& scan) {
  const bool snap = flag_of(arguments, "snap", true);
  SplitWork work;
  // With confirm_all true, "confirm" is not looked at, so a bad id in it raises no error.
  if (flag_of(arguments, "confirm_all", false)) {
    for (const Split& split : edit.splits) work.confirm.push_back(split.at);
  } else if (const Array* ids = array_of(arguments, "confirm")) {
    auto confirm = parse_split_ids(*ids, "confirm", edit.splits);
    if (!confirm) return std::move(confirm).error();
    work.confirm = std::move(*confirm);
  }
  if (const Array* ids = array_of(arguments, "remove")) {
    auto remove = parse_split_ids(*ids, "remove", edit.splits);
    if (!remove) return std::move(remove).error();
    work.remove = std::move(*remove);
  }
  if (const Array* moves = array_of(arguments, "move")) {
    auto move = parse_moves(*moves, edit.splits, scan, snap);
    if (!move) return std::move(move).error();
    work.move = std::move(*move);
  }
  if (const Array* seconds = array_of(arguments, "add")) {
    auto add = parse_add_seconds(*seconds, scan, snap);
    if (!add) return std::move(add).error();
    work.add = std::move(*add);
  }
  return work;
}

// Steps that find no split at their position do nothing.
void apply_work(const SplitWork& work, RecordingEdit& edit) {
  for (uint64_t at : work.confirm) {
    if (auto i = split_at(edit.splits, at)) edit.splits[*i].state = SplitState::Confirmed;
  }
  // Moves run before removals, which still look for the old position. With a single split at 100,
  // moving it to 150 and removing it in the same call leaves it at 150, as nothing is found at
  // 100.
  for (const auto& [from, to] : work.move) {
    // The state is set through the index move_split answers, not through i, because the split's
    // place in the list may change with its position.
    if (auto i = split_at(edit.splits, from)) edit.splits[edit.move_split(*i, to)].state = SplitState::Confirmed;
  }
  for (uint64_t at : work.remove) {
    if (auto i = split_at(edit.splits, at)) edit.take_split(*i);
  }
  for (uint64_t at : work.add) {
    // A position that already has a split gets no second one. Two added times that snap to the
    // same frame therefore give one split.
    if (!split_at(edit.splits, at)) edit.insert_split(Split{at, SplitState::Confirmed, std::nullopt, {}});
  }
  if (edit.status == RecordingStatus::Todo) edit.status = RecordingStatus::InProgress;
}

}  // namespace

Result<std::vector<uint64_t>> parse_split_ids(const Array& ids, std::string_view name,
                                              const std::vector<Split>& splits) {
  std::vector<uint64_t> out;
  const size_t n = splits.size();
  for (const Value& element : ids) {
    const auto id = unsigned_of(&element);
    if (!id) return Error(std::string(name) + " holds split ids, which are numbers");
    // Ids count from 0: with 3 splits, id 3 is refused with "it has 3 (0 to 2)". For an empty list
    // the message prints 0 as the upper end, because n - 1 would wrap around.
    if (*id >= n) {
      return Error("no split " + std::to_string(*id) + ": it has " + std::to_string(n) + " (0 to " +
                   std::to_string(n == 0 ? 0 : n - 1) + ")");
    }
    out.push_back(splits[*id].at);
  }
  return out;
}

Result<uint64_t> split_position(const Number& seconds, const Scan& scan, bool snap) {
  const SourceInfo& info = scan.info;
  // Seconds times the sample rate gives frames: 2.5 s at 44100 Hz is frame 110250. A time under
  // half a frame rounds to 0 and is refused below.
  const double t = std::round(seconds.as_double() * double(info.sample_rate));
  const uint64_t position = saturate_cast<uint64_t>(t);
  // Written as !(t > 0) so that NaN is refused along with zero and negatives; t <= 0 would let it
  // through. Frame 0 and the end are excluded because a split there would leave an empty track.
  if (!(t > 0) || position >= info.frames) {
    return Error(number_text(seconds) + " s is not inside the recording (0 to " +
                 format_time_ms(seconds_of(info.frames, info.sample_rate)) + ")");
  }
  if (!snap) return position;
  // The range check above applies to the time as given, before snapping.
  return snap_to_quietest(scan.loudness.levels, scan.loudness.hop, info.sample_rate, position, kSnapRadiusSecs);
}

// The first bad element ends the parse with its error, and the positions found so far are dropped.
Result<std::vector<uint64_t>> parse_add_seconds(const Array& seconds, const Scan& scan, bool snap) {
  std::vector<uint64_t> out;
  for (const Value& element : seconds) {
    if (!element.is_number()) return Error("add holds seconds, which are numbers");
    auto position = split_position(element.as_number(), scan, snap);
    if (!position) return std::move(position).error();
    out.push_back(*position);
  }
  return out;
}

ToolResult edit_splits(const Value& arguments) {
  auto recording = check_recording_path(arguments);
  if (!recording) return ToolErr{recording.error().text()};
  auto edited = update_recording_edit(*recording, [&](RecordingEdit& edit, const Scan& scan) -> Status {
    // Parsed inside the change, since ids and times need the split list and the scan of the opened
    // frame.
    auto work = parse_work(arguments, edit, scan);
    if (!work) return std::move(work).error();
    apply_work(*work, edit);
    return {};
  });
  return recording_json_after(*recording, edited);
}

}  // namespace sonivera
