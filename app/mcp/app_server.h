// The application's description as an agent protocol server: what "sonivera
// mcp" answers to "initialize" and "tools/list".
#pragma once

#include <string_view>

#include "hearthframe/mcp/mcp_server.h"

namespace sonivera {

// What the agent is told on "initialize", before the media library's paragraph.
inline constexpr std::string_view kMcpInstructions =
    "Sonivera splits long recordings (MP3, WAV, or the sound of an MP4/MOV video) into tracks at silences, then "
    "exports one file per track. A recording is named by its absolute path. Start with list_recordings, which "
    "defaults to the folder open in the Sonivera window. Suggested splits are unreviewed: tell the user where they "
    "fall and let them confirm, or confirm them when asked (edit_splits). Times are in seconds. Recordings are the "
    "user's files: ask before exporting into their folders or downloading. Before calling these tools, read the "
    "sonivera skill if one is available: it has the confirmation rules, defaults and report layouts that these "
    "instructions leave out.";

// Name "sonivera", this version, the instructions above, the catalogue's
// tools and the media library's beside them.
hearthframe::mcp::McpServer app_mcp_server();

}  // namespace sonivera
