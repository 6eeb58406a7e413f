// The editor's header: the recording's name with its rename field, and the
// Apply cuts button. Keyed by the file name, so a rename or another
// recording mounts it afresh with the new stem.
#pragma once

#include <filesystem>

#include "ui/node.h"
#include "ui/reactive.h"

namespace sonivera {

struct App;

struct FileNameProps {
  std::filesystem::path path;
  bool operator==(const FileNameProps&) const = default;
};

ui::Node FileName(const FileNameProps& p);

// Closes the rename field once: with `commit` and a text that is not blank,
// renames to it; the field holds the mounted stem again, and the keyboard
// focus goes back to the application.
void rename_commit(App app, ui::Signal<std::string> typed_stem, const std::string& mounted_stem, bool commit);

}  // namespace sonivera
