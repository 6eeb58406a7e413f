#include "app/views/stylesheet.h"

namespace sonivera {

std::string_view stylesheet_text() {
  return "body { margin: 0; background: #18181b; color: #e4e4e7; font: 13px system-ui, sans-serif; }\r\n"
         ".hearth-toolbar { display: flex; align-items: center; gap: 10px; height: 38px; padding: 0 10px; "
         "border-bottom: 1px solid #2a2f3a; }\r\n"
         ".hearth-spacer { flex: 1; }\r\n"
         ".hearth-toolbar button { color: inherit; background: transparent; border: 1px solid transparent; "
         "border-radius: 6px; height: 28px; padding: 0 10px; font: inherit; }\r\n"
         ".hearth-toolbar .hearth-on { border-color: #6ea8fe; color: #6ea8fe; }\r\n"
         ".app { display: grid; height: calc(100vh - var(--hearth-header-h, 39px)); outline: none; }\r\n"
         ".main { grid-column: 2; min-width: 0; overflow: auto; }\r\n";
}

}  // namespace sonivera
