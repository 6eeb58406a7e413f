// Entry point. The window and the agent mode are not built yet; for now the
// program reads a folder's cut list and prints what it holds.
#include <cstdio>
#include <string>

#include "core/cutlist.h"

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
  if (arg.empty() || arg == "mcp") {
    std::fprintf(stderr, "sonivera 0.1.67: %s is not available in this build yet; usage: sonivera FOLDER\n",
                 arg.empty() ? "the window" : "the agent mode");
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
