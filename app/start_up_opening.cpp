/*
 * Hands open_folder the first argument, else the remembered folder; with neither, nothing is
 * called and the App stays unchanged.
 */
#include "app/start_up_opening.h"

#include "app/opening.h"
#include "app/preferences.h"
#include "app/state.h"

namespace sonivera {

void open_initial_path(App app, const CommandLine& command_line) {
  if (!command_line.arguments.empty()) {
    open_folder(app, command_line.arguments.front());
    return;
  }
  if (auto last = read_last_folder()) open_folder(app, *last);
}

}  // namespace sonivera
