/*
 * Ties one page listener to one mounted component through a generated global name. use_escape
 * obtains the name, starts the task that turns script messages into on_close calls, and registers
 * the removal script for the drop. Both scripts are templates in which with_name replaces each
 * "@", so they address the same listener.
 */
#include "hearthframe/ui/escape/escape.h"

#include <atomic>
#include <cstdint>
#include <string_view>
#include <utility>

#include "ui/runtime.h"

namespace hearthframe {
namespace {

// The name only ever holds our own prefix and a number, so it may stand in
// a script.
std::string with_name(std::string_view pattern, const std::string& name) {
  std::string out;
  for (char c : pattern) {
    if (c == '@')
      out += name;
    else
      out += c;
  }
  return out;
}

// The last await never settles, which keeps the script running and able to send; if it ended, recv
// would yield nothing and the task would return.
constexpr std::string_view kWatchScript =
    "if (window.@) window.removeEventListener('keydown', window.@);\n"
    "window.@ = (e) => { if (e.key === 'Escape') send(true); };\n"
    "window.addEventListener('keydown', window.@);\n"
    "await new Promise(() => {});\n";

constexpr std::string_view kRemoveScript =
    "if (window.@) { window.removeEventListener('keydown', window.@); delete window.@; }";

std::atomic<uint64_t> g_next_listener{0};

}  // namespace

std::string escape_listener_name() {
  return ui::use_hook([] { return "_hearthEscape" + std::to_string(g_next_listener.fetch_add(1)); });
}

void use_escape(ui::Callback<> on_close) {
  const std::string name = escape_listener_name();
  ui::use_task([&] { return watch_escape_key(name, on_close); });
  ui::use_drop([name] { ui::run_script(with_name(kRemoveScript, name)); });
}

ui::Task<void> watch_escape_key(std::string name, ui::Callback<> on_close) {
  ui::ScriptChannel channel = ui::open_script(with_name(kWatchScript, name));
  for (;;) {
    auto message = co_await channel.recv();
    if (!message) co_return;
    on_close();
  }
}

}  // namespace hearthframe
