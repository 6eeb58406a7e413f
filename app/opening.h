// Which folder is open and which recording is current. open_folder is the one
// way in for the folder dialog, the file picker, the library, hand-offs,
// downloads and the start-up opening; the rest re-list the folder, move the
// selection, and hand a recording to the player once its analysis is ready.
//
//   open_folder(app, "/music/take.wav");  // the folder, with take.wav current
//   step_recording(app, +1);              // the next one; a new selection saves
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace sonivera {

struct App;
class Player;
struct Scan;

// Opens a folder, or a recording together with its folder, and selects that
// recording or the first. Pending edits of the folder open until now are
// saved first. A folder that cannot be listed, or whose cut list cannot be
// read, shows its message and changes nothing else.
void open_folder(App app, const std::filesystem::path& path);

// Lists the open folder again and selects `keep` afresh (reloaded from the
// start even when it was current), or the first recording when it is gone.
// The cut list and the undo histories stay as they are.
void refresh_folder(App app, const std::filesystem::path& keep);

// Makes files[index] current: the player unloaded, playhead and view back to
// the start, the entry created or marked in progress (and detected, when
// its analysis is ready and it never was) and the cut list saved, then the
// player loaded or the recording scanned first. Nothing for the current
// recording or an index outside the list.
void select_recording(App app, size_t index);

// Selects the recording `step` places away, clamped to the list; from no
// selection, step 1 is the first.
void step_recording(App app, int64_t step);

// Loads the recording into the player with its MP3 index and its length.
void load_player(const Player& player, const std::filesystem::path& path, const Scan& scan);

}  // namespace sonivera
