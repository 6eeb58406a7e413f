// Entry point. "mcp" as the first argument runs the agent mode on standard
// input and output. The window is not built yet; for now the program reads
// a folder's cut list and prints what it holds.
#include <cstdio>
#include <string>

#include "app/mcp/app_server.h"
#include "app/mcp/tool_calls.h"
#include "core/cutlist.h"
#include "hearthframe/mcp/stdio_server.h"

namespace {

const char* status_name(sonivera::RecordingStatus s) {
  switch (s) {
    case sonivera::RecordingStatus::Todo: return "todo";
    case sonivera::RecordingStatus::InProgress: return "in_progress";
    case sonivera::RecordingStatus::Done: return "done";
    case sonivera::RecordingStatus::Flagged: return "flagged";
    case sonivera::RecordingStatus::Exported: return "exported";
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  std::string arg = argc > 1 ? argv[1] : "";
  if (arg == "mcp") {
    // No window and no threads: the protocol owns standard output.
    hearthframe::mcp::serve_stdio(sonivera::app_mcp_server(), sonivera::handle_tool_call);
    return 0;
  }
  if (arg.empty()) {
    std::fprintf(stderr, "sonivera 0.1.67: the window is not available in this build yet; usage: sonivera FOLDER\n");
    return 2;
  }
  auto cutlist = sonivera::Cutlist::load(arg);
  if (!cutlist) {
    std::fprintf(stderr, "sonivera: reading the cut list of %s: %s\n", arg.c_str(), cutlist.error().text().c_str());
    return 1;
  }
  std::printf("%zu recording(s) with edits in %s\n", cutlist->recordings.size(), arg.c_str());
  for (const auto& [name, edit] : cutlist->recordings)
    std::printf("  %s: %s, %zu split(s)\n", name.c_str(), status_name(edit.status), edit.splits.size());
  return 0;
}
