// The media library's tools for the agent: their definitions, which every
// application's server lists after its own, the dispatcher that runs them,
// and the paragraph that tells the agent what the library is.
#pragma once

#include <optional>
#include <string_view>

#include "core/json_value.h"
#include "hearthframe/mcp/tool_result.h"

namespace hearthframe::library {

// Added, after one space, to a server's instructions when it serves the
// library's tools.
inline constexpr std::string_view library_instructions =
    "The media library is shared by Brightrove, Sonivera and Hollowmere: every take, recording and post, with its "
    "status (planned, recording, polishing, ready, queued, posted, published), files, tags and the drafts it went "
    "into. list_media searches it, get_media reads one item, calendar gives what is planned, scheduled or done day "
    "by day. plan_media puts an idea on the calendar before anything is made, with its outline or script as notes; "
    "fulfil_plan hands it to the take, recording or post made for it. set_media_status, set_media_tags and "
    "set_media_notes change an item; a post's status is Hollowmere's own. add_media adds video, audio or picture "
    "files where they are.";

// The dispatcher's answer for a name that is none of the library's tools: the
// server then hands the call to the application's own handler.
inline constexpr std::nullopt_t NotLibraryTool = std::nullopt;

// The definitions of the library's tools, built afresh on every call.
sonivera::json::Array library_tool_list();

// Runs the library's tool of that name (compared exactly), or answers
// NotLibraryTool without looking at the arguments. Each call resolves the
// library folder and reads the items afresh; a tool's answer is a JSON
// object, its failure the message the agent reads, and no check that fails
// before the store is reached writes anything.
std::optional<mcp::ToolResult> library_tool_call(std::string_view name, const sonivera::json::Value& arguments);

}  // namespace hearthframe::library
