// Deleting a recording to the Trash: the file on disk and every map of the
// window that names it go together. Called by the delete dialog.
#pragma once

#include <filesystem>

namespace sonivera {

struct App;

// Moves the recording to the Trash and selects the one after it when it was
// current.
void trash_recording(App app, const std::filesystem::path& path);

}  // namespace sonivera
