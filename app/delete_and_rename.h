// Deleting a recording to the Trash and renaming the current one: the file
// on disk and every map of the window that names it go together. Called by
// the delete dialog and the file-name field of the editor's header.
#pragma once

#include <filesystem>
#include <string_view>

namespace sonivera {

struct App;

// Moves the recording to the Trash and selects the one after it when it was
// current.
void trash_recording(App app, const std::filesystem::path& path);

// Renames the current recording to the typed name, the extension kept. For
// now it does nothing.
void rename_recording(App app, std::string_view typed);

}  // namespace sonivera
