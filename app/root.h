// The window's root component. Its first render creates the window's whole
// state (the App) and the pane choice, provides both as contexts, and starts
// the window's background work; it renders the page's frame around the
// sidebar and the main pane, and owns the window-level handlers.
//
//   platform::run_window(window_config(), ui::component(RootWithCommandLine, CommandLine{{"take.wav"}}));
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/start_up_opening.h"
#include "app/state.h"
#include "ui/node.h"

namespace sonivera {

// Which main view the window shows, in tab order. A signal of it is a
// context of Root, starting at Tracks.
enum class Pane : uint8_t { Tracks = 0, Library = 1, Calendar = 2 };

// No properties. Makes the App once, with the real worker threads, unless a
// component above provides an App (tests do, to reach its signals). Its
// start-up opening reads the CommandLine that a component above provides;
// without one it opens the last folder.
ui::Node Root();

// The program's root: provides the command line, then mounts Root.
ui::Node RootWithCommandLine(const CommandLine& command_line);

// Opens a file chosen outside the editor (picker, library, calendar): an
// existing file opens with its folder on Tracks and the window comes to the
// front; anything else sets the banner "{text} isn't there any more.".
void open_path(App app, Signal<Pane> pane, const std::string& text);

// The file picker's callbacks: a pick closes the picker and opens the first
// file, if any; a close only closes it. Both give the focus back.
void picker_pick(App app, Signal<Pane> pane, const std::vector<std::filesystem::path>& files);
void picker_close(App app);

}  // namespace sonivera
