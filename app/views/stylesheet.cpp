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
         ".main { grid-column: 2; min-width: 0; overflow: auto; padding: 0 16px; }\r\n"
         // The editor's frames: enough to see and click them until the full stylesheet.
         ".sidebar { grid-column: 1; position: relative; overflow-y: auto; border-right: 1px solid #3f3f46; }\r\n"
         ".sidebar-edge { position: absolute; top: 0; right: 0; width: 6px; height: 100%; cursor: col-resize; }\r\n"
         ".item { display: flex; gap: 6px; align-items: center; padding: 4px 8px; cursor: pointer; }\r\n"
         ".item.selected { background: #27272a; }\r\n"
         ".item-name { flex: 1; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }\r\n"
         ".dot { width: 8px; height: 8px; border-radius: 50%; background: #52525b; }\r\n"
         ".dot.active { background: #eab308; } .dot.done { background: #22c55e; } .dot.flagged { background: #ef4444; }\r\n"
         ".file-name { display: flex; align-items: center; gap: 8px; } .spacer { flex: 1; }\r\n"
         ".info { display: flex; gap: 6px; margin-bottom: 8px; } .chip { padding: 2px 6px; background: #27272a; }\r\n"
         ".progress { height: 4px; background: #27272a; } .progress > div { height: 100%; background: #2563eb; }\r\n"
         ".overview, .detail-wave { position: relative; height: 72px; background: #09090b; }\r\n"
         ".detail-wave { height: 180px; } .ruler { position: relative; height: 16px; font-size: 11px; }\r\n"
         ".tick { position: absolute; top: 0; } .wave { position: absolute; inset: 0; width: 100%; height: 100%; }\r\n"
         ".wave path { fill: #38bdf8; } .wave .axis { stroke: #3f3f46; stroke-width: 0.5; }\r\n"
         ".overview > div, .detail-wave > div { position: absolute; top: 0; bottom: 0; pointer-events: none; }\r\n"
         ".overview > .seek-layer, .detail-wave > .seek-layer { left: 0; right: 0; pointer-events: auto; }\r\n"
         ".seek-layer.grab { cursor: ew-resize; }\r\n"
         ".silence { background: rgba(255, 255, 255, 0.06); } .silence.cut { background: rgba(239, 68, 68, 0.18); }\r\n"
         ".part.cut { background: rgba(239, 68, 68, 0.25); } .part.focus { background: rgba(37, 99, 235, 0.15); }\r\n"
         ".window { border: 1px solid #eab308; box-sizing: border-box; }\r\n"
         ".marker { width: 2px; background: #eab308; } .marker.confirmed { background: #22c55e; }\r\n"
         ".marker.current { width: 3px; } .playhead { width: 1px; background: #fafafa; }\r\n"
         ".track-label-slot { overflow: hidden; font-size: 11px; } .ab-window { background: rgba(168, 85, 247, 0.2); }\r\n"
         ".transport { display: flex; gap: 8px; align-items: center; padding: 6px 0; }\r\n"
         ".error { position: fixed; right: 16px; bottom: 16px; z-index: 10; padding: 8px 12px; background: #7f1d1d; "
         "cursor: pointer; }\r\n";
}

}  // namespace sonivera
