// Deleting a recording to the Trash and renaming the current one: the file
// on disk, its export folder, and every map of the window that names it
// (cut-list entry, undo history, export state, analysis, loudness) go
// together, and the cut list is written at once. Called by the delete
// dialog and the file-name field of the editor's header.
//
//   trash_recording(app, *app.delete_target.peek());
//   rename_recording(app, "Side B");  // keeps the extension
#pragma once

#include <filesystem>
#include <string_view>

namespace sonivera {

struct App;

// Moves the recording to the Trash and selects the one after it, or before
// it when it was the last, when it was current. Refused while its export or
// any Apply cuts runs; a Trash that refuses leaves everything but the player.
void trash_recording(App app, const std::filesystem::path& path);

// Renames the current recording, and its export folder when it has one, to
// the typed name (made safe, the extension kept). Never replaces another
// file or folder; nothing when the name would not change.
void rename_recording(App app, std::string_view typed);

// Whether something other than `old_path` itself is at `new_path`. The same
// file counts as free, as a case-insensitive file system reports a rename
// that changes only the letter case; on a case-sensitive one "a.wav" and
// "A.wav" are two files and the second is taken.
bool rename_target_taken(const std::filesystem::path& old_path, const std::filesystem::path& new_path);

}  // namespace sonivera
