// Publishes a recordings folder to the shared media library. The
// folder-watch loop runs it on a blocking task when the folder changed.
#pragma once

#include <filesystem>

namespace sonivera {

// Publishes the recordings of `folder` that its cut list knows, and removes
// this application's items of that folder that it did not publish. Reports
// nothing; may block on the file system. For now it does nothing.
void sync_library_items(const std::filesystem::path& folder);

}  // namespace sonivera
