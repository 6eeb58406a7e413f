// Keeps the shared media library informed of the recordings of one folder.
// The window's folder-watch loop runs it on a blocking task when the folder
// changed; the agent tools run it after an edit or an export.
#pragma once

#include <filesystem>

namespace sonivera {

// Publishes one item per recording of `folder` that is on disk and known to
// its cut list (source file, audio exports, ready once exported, dated by the
// newest of its files), then removes this application's items of that folder
// that were not published. Reports nothing; blocks on the file system. When
// the cut list or the folder cannot be read it does nothing at all.
void sync_library_items(const std::filesystem::path& folder);

}  // namespace sonivera
