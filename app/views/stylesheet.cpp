#include "app/views/stylesheet.h"

namespace sonivera {

// The bars' own stylesheet comes with them; the page sets the colours they
// read, for the dark look and for body.light.
std::string_view stylesheet_text() {
  return "body { margin: 0; background: #18181b; color: #e4e4e7; font: 13px system-ui, sans-serif; }\r\n"
         "body.light { background: #f4f4f5; color: #18181b; --hearth-bar: #ffffff; --hearth-line: #d4d4d8; "
         "--hearth-hover: rgba(0, 0, 0, 0.05); --hearth-text: #18181b; --hearth-muted: #71717a; "
         "--hearth-accent: #2563eb; }\r\n"
         // The dialogs and the download panels.
         ".modal-backdrop { position: fixed; inset: 0; z-index: 100; display: flex; align-items: center; "
         "justify-content: center; background: rgba(0, 0, 0, 0.5); }\r\n"
         ".modal { width: min(520px, calc(100vw - 48px)); background: var(--hearth-bar, #1a1d24); "
         "border: 1px solid var(--hearth-line, #2a2f3a); border-radius: 10px; box-shadow: 0 16px 48px rgba(0, 0, 0, 0.4); }\r\n"
         ".modal-head { display: flex; align-items: center; justify-content: space-between; padding: 14px 16px 0; }\r\n"
         ".modal-head h2 { margin: 0; font-size: 16px; }\r\n"
         ".modal-close { border: 0; background: transparent; color: inherit; font-size: 20px; cursor: pointer; }\r\n"
         ".modal-body { display: flex; flex-direction: column; gap: 10px; padding: 10px 16px 16px; }\r\n"
         ".modal-body p { margin: 0; } .dim { color: var(--hearth-muted, #8a909c); }\r\n"
         ".segmented { display: inline-flex; align-self: flex-start; border: 1px solid var(--hearth-line, #2a2f3a); "
         "border-radius: 6px; overflow: hidden; }\r\n"
         ".segmented button { padding: 4px 14px; border: 0; background: transparent; color: inherit; cursor: pointer; }\r\n"
         ".segmented button.on { background: var(--hearth-accent, #6ea8fe); color: #fff; }\r\n"
         "input.url { padding: 6px 8px; font: inherit; color: inherit; background: transparent; "
         "border: 1px solid var(--hearth-line, #2a2f3a); border-radius: 6px; }\r\n"
         ".modal-actions { display: flex; justify-content: flex-end; gap: 8px; }\r\n"
         ".modal-actions button.primary { background: var(--hearth-accent, #6ea8fe); color: #fff; border: 0; "
         "border-radius: 6px; padding: 5px 12px; } .modal-actions button:disabled { opacity: 0.5; }\r\n"
         "kbd { margin-left: 6px; font-size: 11px; opacity: 0.7; }\r\n"
         ".download, .download-log { padding: 8px; border-top: 1px solid var(--hearth-line, #2a2f3a); }\r\n"
         ".download-row { display: flex; align-items: center; gap: 6px; } .download-row .spacer { flex: 1; }\r\n"
         ".download .progress { height: 4px; margin-top: 6px; background: rgba(127, 127, 127, 0.25); overflow: hidden; }\r\n"
         ".download .progress > div { height: 100%; background: var(--hearth-accent, #6ea8fe); }\r\n"
         ".download .progress.indeterminate > div { opacity: 0.4; }\r\n"
         ".download-log .ok { color: #22c55e; } .download-log .bad { color: #ef4444; }\r\n"
         ".download-error { margin-top: 4px; color: #ef4444; }\r\n"
         ".download-log .log { max-height: 200px; overflow-y: auto; margin-top: 6px; font: 11px ui-monospace, monospace; "
         "white-space: pre-wrap; word-break: break-all; }\r\n"
         ".app { display: grid; height: calc(100vh - var(--hearth-header-h, 39px)); outline: none; }\r\n"
         ".main { grid-column: 2; min-width: 0; overflow: auto; }\r\n";
}

}  // namespace sonivera
