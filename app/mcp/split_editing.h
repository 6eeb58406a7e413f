// The agent's review of a recording's splits in one call: confirm, move,
// remove and add, by the ids of the list as it was before the call. Every
// id and time is turned into a position before anything changes, so the
// first bad argument leaves the recording as it was.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "audio/scan.h"
#include "core/error.h"
#include "core/json_value.h"
#include "core/recording_edit.h"
#include "hearthframe/mcp/tool_result.h"

namespace sonivera {

// "path", and optional "confirm_all", "confirm", "remove", "move", "add" and
// "snap"; answers the recording as it is afterwards.
hearthframe::mcp::ToolResult edit_splits(const json::Value& arguments);

// The positions of the splits that the ids of `ids` name, in order; `name`
// ("confirm" or "remove") is the argument's, for the messages.
Result<std::vector<uint64_t>> parse_split_ids(const json::Array& ids, std::string_view name,
                                              const std::vector<Split>& splits);

// Seconds given by the agent as a position strictly inside the recording,
// rounded to the nearest frame (halves away from zero), then, with `snap`,
// moved to the quietest 50 ms block within half a second.
Result<uint64_t> split_position(const json::Number& seconds, const Scan& scan, bool snap);

// The positions of the seconds of "add", in order.
Result<std::vector<uint64_t>> parse_add_seconds(const json::Array& seconds, const Scan& scan, bool snap);

}  // namespace sonivera
