// Opening a folder of recordings, or a recording with its folder: the one
// way in for the folder dialog, the file picker, the library, hand-offs,
// downloads and the start-up opening.
#pragma once

#include <filesystem>

namespace sonivera {

struct App;

// Opens a folder, or a recording together with its folder; failures go to
// the error banner. For now it does nothing.
void open_folder(App app, const std::filesystem::path& path);

}  // namespace sonivera
