#include "app/views/stylesheet.h"

namespace sonivera {

// The bars' own stylesheet comes with them; the page sets the colours they
// read, for the dark look and for body.light.
std::string_view stylesheet_text() {
  return "body { margin: 0; background: #18181b; color: #e4e4e7; font: 13px system-ui, sans-serif; }\r\n"
         "body.light { background: #f4f4f5; color: #18181b; --hearth-bar: #ffffff; --hearth-line: #d4d4d8; "
         "--hearth-hover: rgba(0, 0, 0, 0.05); --hearth-text: #18181b; --hearth-muted: #71717a; "
         "--hearth-accent: #2563eb; }\r\n"
         ".app { display: grid; height: calc(100vh - var(--hearth-header-h, 39px)); outline: none; }\r\n"
         ".main { grid-column: 2; min-width: 0; overflow: auto; }\r\n";
}

}  // namespace sonivera
