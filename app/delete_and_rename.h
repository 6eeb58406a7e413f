// Renaming the current recording: the file on disk, its export folder, and
// every map of the window that names it. Called by the file-name field of
// the editor's header.
#pragma once

#include <string_view>

namespace sonivera {

struct App;

// Renames the current recording to the typed name, the extension kept. For
// now it does nothing.
void rename_recording(App app, std::string_view typed);

}  // namespace sonivera
