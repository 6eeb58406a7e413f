/*
 * Holds the page's whole stylesheet as one literal and hands it out with CR LF line ends,
 * converted during compilation. Colours are variables on :root that body.light overrides, so most
 * rules need no second version for the light look. The views and the sheet meet in class names
 * such as item-meta or playhead, which have to be changed on both sides together. For the waveform
 * layers the sheet fixes the height and the look, while the views give left and width as inline
 * percentages. The conversion runs from kSheet through kCrLfSize and with_crlf to kSheetCrLf,
 * which stylesheet_text exposes.
 */
#include "app/views/stylesheet.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace sonivera {
namespace {

// Written with plain line ends; the text the page gets has CR LF (below).
// A colour "mixed" is that colour at the given share over transparent.
constexpr std::string_view kSheet = R"CSS(:root {
  color-scheme: dark;
  --bg: #18181b;
  --panel: #1f1f23;
  --panel-2: #27272c;
  --line: #34343b;
  --text: #e7e7ea;
  --dim: #9a9aa3;
  --accent: #5eb3f6;
  --wave: #7c8aa0;
  --wave-detail: #8fb4d9;
  --playhead: #ff6b5b;
  --bad: #f28b82;
  --ok: #6fd08c;
  --todo: #f2c25b;
  --enc: #be8cff;
  --on-accent: #111;
  --bad-bg: #2c1f1f;
  --mono: 'SF Mono', 'Menlo', 'Monaco', 'Cascadia Code', 'Fira Code', 'Consolas', monospace;
}
body.light {
  color-scheme: light;
  --bg: #f6f6f8;
  --panel: #ffffff;
  --panel-2: #ededf1;
  --line: #d4d4db;
  --text: #1b1b1f;
  --dim: #5a5a64;
  --accent: #1d6bb3;
  --wave: #8c97aa;
  --wave-detail: #3d76b3;
  --playhead: #d63a2a;
  --bad: #bf3328;
  --ok: #1d7e46;
  --todo: #926400;
  --enc: #7a3fd0;
  --on-accent: #fff;
  --bad-bg: #fdecea;
}
/* On the body, so that the light class changes them too. */
body {
  --hearth-bar: var(--panel);
  --hearth-line: var(--line);
  --hearth-hover: var(--panel-2);
  --hearth-text: var(--text);
  --hearth-muted: var(--dim);
  --hearth-accent: var(--accent);
}

/* Base and page layout */
*, *::before, *::after { box-sizing: border-box; }
input, button, textarea, select { font-family: inherit; }
html, body {
  margin: 0;
  height: 100%;
  background: var(--bg);
  color: var(--text);
  font: 13px/1.4 var(--mono);
  -webkit-user-select: none;
  user-select: none;
  cursor: default;
}
/* The header and toolbar above take --hearth-header-h (their stylesheet sets it). */
.app {
  display: grid;
  grid-template-columns: 280px 1fr;
  height: calc(100vh - var(--hearth-header-h, 82px));
  outline: none;
}
.main { display: flex; flex-direction: column; gap: 12px; padding: 16px 20px; min-width: 0; overflow: hidden; }
.shared-pane { flex: 1; min-height: 0; overflow: auto; margin: -16px -20px; }
.spacer { flex: 1; }
.dim { color: var(--dim); }
.ok { color: var(--ok); }
.bad { color: var(--bad); }
.hot { color: var(--bad) !important; }
/* Text the user may want to copy. */
.error, .title-input, .name-input, .modal textarea, .modal input.url, .download-error, .download-log .log {
  -webkit-user-select: text;
  user-select: text;
}

/* Buttons and small parts */
button {
  background: var(--panel-2);
  color: var(--text);
  border: 1px solid var(--line);
  border-radius: 7px;
  padding: 7px 14px;
  font: 12px var(--mono);
}
button:hover { border-color: var(--dim); }
button:disabled { opacity: 0.45; }
button.primary { border-color: var(--accent); color: var(--accent); }
button.danger { border-color: var(--bad); color: var(--bad); }
button kbd { margin-left: 6px; }
.file-name > .primary { height: 30px; padding-top: 0; padding-bottom: 0; display: inline-flex; align-items: center; }
.button-link { color: var(--accent); text-decoration: none; display: inline-flex; align-items: center; padding: 0 6px; }
.button-link:hover { text-decoration: underline; }
.chip {
  background: var(--panel-2);
  border: 1px solid var(--line);
  border-radius: 999px;
  padding: 1px 9px;
  color: var(--dim);
  font-size: 12px;
}
.progress { margin-top: 10px; height: 4px; width: 320px; background: var(--panel-2); border-radius: 2px; }
.progress > div { height: 100%; background: var(--accent); border-radius: 2px; }
.progress.small { width: 140px; margin: 0; }
.progress.indeterminate > div { animation: progress-pulse 1.2s ease-in-out infinite alternate; }
@keyframes progress-pulse {
  from { opacity: 0.25; }
  to { opacity: 0.8; }
}
/* The editor's placeholder text; a track row's untitled title carries the class too. */
div.empty { color: var(--dim); padding: 40px 0; }
div.empty.bad { color: var(--bad); }
kbd {
  font: 11px var(--mono);
  background: var(--panel-2);
  border: 1px solid var(--line);
  border-radius: 4px;
  padding: 0 5px;
  color: var(--text);
}
.keys { display: flex; flex-wrap: wrap; gap: 6px 16px; color: var(--dim); font-size: 12px; }

/* Sidebar */
.sidebar {
  position: relative;
  display: flex;
  flex-direction: column;
  background: var(--panel);
  border-right: 1px solid var(--line);
  min-height: 0;
}
.folder { padding: 8px 12px; color: var(--dim); font-size: 12px; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.queue { flex: 1; overflow-y: auto; }
.sidebar-edge { position: absolute; top: 0; bottom: 0; right: -4px; width: 8px; cursor: col-resize; z-index: 5; }
.sidebar-edge:hover, .app.resizing .sidebar-edge { background: var(--accent); opacity: 0.6; }
.sidebar-edge::before {
  content: '';
  position: absolute;
  top: 0;
  bottom: 0;
  left: 3px;
  width: 2px;
  background: var(--line);
}
/* The grip: three dots over the line. */
.sidebar-edge::after {
  content: '';
  position: absolute;
  top: 50%;
  left: 50%;
  width: 4px;
  height: 22px;
  margin: -11px 0 0 -2px;
  border-radius: 2px;
  pointer-events: none;
  background: radial-gradient(circle, #888 1.3px, transparent 1.6px) 0 0 / 4px 7.33px repeat-y;
}
/* While the edge is dragged, wherever the pointer goes. */
.app.resizing, .app.resizing * {
  cursor: col-resize !important;
  -webkit-user-select: none !important;
  user-select: none !important;
}
.item { display: flex; gap: 8px; align-items: baseline; padding: 7px 12px; border-left: 3px solid transparent; }
.item:hover { background: var(--panel-2); }
.item.selected { background: var(--panel-2); border-left-color: var(--accent); }
.item-name { flex: 1; min-width: 0; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.item-meta { color: var(--dim); font-variant-numeric: tabular-nums; font-size: 12px; }
.item-meta.busy { color: var(--accent); }
.item-meta.bad { color: var(--bad); }
.item-meta.ok { color: var(--ok); }
.item-meta.todo { color: var(--todo); }
.item-trash {
  padding: 0 4px;
  font-size: 12px;
  line-height: 1.4;
  border: 1px solid transparent;
  background: transparent;
  cursor: pointer;
  visibility: hidden;
  display: inline-flex;
  align-items: center;
}
.item:hover .item-trash { visibility: visible; }
.item-trash:hover { border-color: var(--bad); }
.dot { width: 7px; height: 7px; border-radius: 50%; border: 1px solid var(--dim); flex-shrink: 0; align-self: center; }
.dot.active { background: var(--accent); border-color: var(--accent); }
.dot.done { background: var(--ok); border-color: var(--ok); }
.dot.flagged { background: var(--todo); border-color: var(--todo); }
.hint { padding: 16px 12px; color: var(--dim); }
.sidebar-foot {
  padding: 10px 12px;
  border-top: 1px solid var(--line);
  display: flex;
  align-items: center;
  gap: 8px;
  justify-content: space-between;
}
.sidebar-foot .primary { width: 100%; }
.download, .download-log {
  padding: 8px 12px;
  border-bottom: 1px solid var(--line);
  display: flex;
  flex-direction: column;
  gap: 6px;
  font-size: 12px;
}
.download-log button { padding: 1px 8px; font-size: 12px; }
.download-row { display: flex; align-items: center; justify-content: space-between; gap: 8px; }
.download .progress { margin: 0; width: 100%; }
.download-error { color: var(--bad); overflow-wrap: anywhere; }
/* Reversed, so the newest line stays in view at the bottom. */
.download-log .log {
  display: flex;
  flex-direction: column-reverse;
  max-height: 180px;
  overflow-y: auto;
  padding: 6px 8px;
  background: var(--bg);
  border: 1px solid var(--line);
  border-radius: 6px;
  font: 11px/1.45 var(--mono);
  color: var(--dim);
  white-space: pre-wrap;
  word-break: break-all;
}

/* Editor */
.file-name { display: flex; align-items: center; gap: 6px; min-width: 0; }
.file-name .rename { visibility: visible; }
.file-name .applying { font-size: 12px; white-space: nowrap; }
.file-name .primary { flex-shrink: 0; white-space: nowrap; }
.file-name .hint { font-size: 12px; margin-left: 6px; padding: 0; white-space: nowrap; }
.name-input { font-size: 17px; font-weight: 600; flex: 1; max-width: 640px; }
/* The file's name; a track row's title carries the class too and keeps the row's font. */
h1.title { margin: 0; font-size: 17px; font-weight: 600; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.info { display: flex; flex-wrap: wrap; gap: 6px; }
.delete-name { font-weight: 600; overflow-wrap: anywhere; }
.error {
  position: fixed;
  right: 16px;
  bottom: 16px;
  z-index: 60;
  max-width: min(520px, calc(100vw - 32px));
  background: var(--bad-bg);
  border: 1px solid var(--bad);
  color: var(--bad);
  border-radius: 6px;
  padding: 8px 12px;
  box-shadow: 0 6px 24px rgba(0, 0, 0, 0.45);
  cursor: pointer;
}

/* Waveforms and video */
.overview, .detail-wave { position: relative; background: var(--panel); border: 1px solid var(--line); border-radius: 6px; overflow: hidden; }
.overview { height: 64px; flex-shrink: 0; }
.detail { display: flex; flex-direction: column; flex: 1; min-height: 140px; }
.detail .detail-wave { flex: 1; }
/* Black in both looks: the picture's own background. */
.video-preview {
  position: relative;
  flex: 0 1 36vh;
  min-height: 120px;
  display: flex;
  justify-content: center;
  background: #000;
  border: 1px solid var(--line);
  border-radius: 6px;
  overflow: hidden;
}
.video-preview video { height: 100%; max-width: 100%; object-fit: contain; cursor: pointer; }
.video-failed {
  position: absolute;
  inset: 0;
  display: flex;
  align-items: center;
  justify-content: center;
  text-align: center;
  padding: 0 24px;
  color: var(--dim);
}
/* The layers stand at "left: …%; width: …%" over the full height; only the seek layer takes the pointer. */
.wave { position: absolute; inset: 0; width: 100%; height: 100%; pointer-events: none; }
.wave path { fill: var(--wave); }
.detail .wave path { fill: var(--wave-detail); }
.wave .axis { stroke: var(--line); stroke-width: 1px; vector-effect: non-scaling-stroke; }
.window, .playhead, .marker, .part, .silence, .ab-window { position: absolute; top: 0; bottom: 0; pointer-events: none; }
.window {
  background: color-mix(in srgb, var(--accent) 14%, transparent);
  border-left: 1px solid color-mix(in srgb, var(--accent) 50%, transparent);
  border-right: 1px solid color-mix(in srgb, var(--accent) 50%, transparent);
}
.playhead { width: 2px; margin-left: -1px; background: var(--playhead); }
.seek-layer { position: absolute; inset: 0; cursor: text; }
.seek-layer.grab { cursor: ew-resize; }
.marker { width: 0; border-left: 1px dashed var(--todo); }
.marker.confirmed { border-left: 1px solid var(--ok); }
.detail .marker { border-left-width: 2px; margin-left: -1px; }
.marker.current { border-left-width: 3px; margin-left: -1px; }
.marker.suggested.current { border-left-color: var(--todo); box-shadow: 0 0 4px var(--todo); }
.marker.confirmed.current { border-left-color: var(--ok); box-shadow: 0 0 4px var(--ok); }
.track-label-slot { position: absolute; top: 0; pointer-events: none; overflow: hidden; }
.track-label {
  display: inline-block;
  max-width: calc(100% - 4px);
  padding: 0 6px;
  font-size: 11px;
  font-weight: 600;
  color: var(--on-accent);
  background: var(--dim);
  border-bottom-right-radius: 4px;
  white-space: nowrap;
  overflow: hidden;
  text-overflow: ellipsis;
  vertical-align: top;
}
.track-label.suggested { background: var(--todo); }
.track-label.confirmed { background: var(--ok); }
.part { overflow: hidden; }
.part.cut {
  background: repeating-linear-gradient(135deg, color-mix(in srgb, var(--bad) 30%, transparent) 0 6px,
                                        color-mix(in srgb, var(--bg) 55%, transparent) 6px 12px);
  box-shadow: inset 0 0 0 1px color-mix(in srgb, var(--bad) 70%, transparent);
}
.part.focus { background: color-mix(in srgb, var(--accent) 10%, transparent); box-shadow: inset 0 -3px 0 var(--accent); }
.part.cut.focus {
  background: repeating-linear-gradient(135deg, color-mix(in srgb, var(--bad) 30%, transparent) 0 6px,
                                        color-mix(in srgb, var(--bg) 55%, transparent) 6px 12px);
  box-shadow: inset 0 0 0 1px color-mix(in srgb, var(--bad) 70%, transparent), inset 0 -3px 0 var(--bad);
}
.part-label {
  position: absolute;
  left: 50%;
  bottom: 6px;
  transform: translateX(-50%);
  padding: 1px 8px;
  border-radius: 4px;
  font-size: 12px;
  font-weight: 600;
  white-space: nowrap;
  color: var(--on-accent);
  background: var(--accent);
}
.part.cut .part-label { background: var(--bad); }
.silence {
  background: color-mix(in srgb, var(--todo) 6%, transparent);
  border-left: 1px dashed color-mix(in srgb, var(--todo) 25%, transparent);
  border-right: 1px dashed color-mix(in srgb, var(--todo) 25%, transparent);
}
.silence.cut {
  background: repeating-linear-gradient(45deg, color-mix(in srgb, var(--bad) 22%, transparent) 0 4px,
                                        color-mix(in srgb, var(--bad) 8%, transparent) 4px 8px);
  border-left: 1px solid color-mix(in srgb, var(--bad) 60%, transparent);
  border-right: 1px solid color-mix(in srgb, var(--bad) 60%, transparent);
}
.silence.kept {
  background: color-mix(in srgb, var(--ok) 12%, transparent);
  border-left-color: color-mix(in srgb, var(--ok) 50%, transparent);
  border-right-color: color-mix(in srgb, var(--ok) 50%, transparent);
}
.ab-window {
  background: color-mix(in srgb, var(--enc) 14%, transparent);
  border-left: 1px solid color-mix(in srgb, var(--enc) 70%, transparent);
  border-right: 1px solid color-mix(in srgb, var(--enc) 70%, transparent);
}
.ab-window.preparing {
  background: repeating-linear-gradient(90deg, color-mix(in srgb, var(--enc) 8%, transparent) 0 8px, transparent 8px 16px);
}
.ruler { position: relative; height: 18px; flex-shrink: 0; color: var(--dim); font-size: 11px; font-variant-numeric: tabular-nums; }
.tick { position: absolute; bottom: 2px; padding-left: 4px; border-left: 1px solid var(--line); white-space: nowrap; }

/* Transport */
.transport { display: flex; align-items: center; gap: 10px; }
.transport .play { width: 44px; font-size: 14px; }
.time { font-size: 18px; font-variant-numeric: tabular-nums; }
.time.dim { color: var(--dim); font-size: 14px; }
.zoom { color: var(--dim); min-width: 80px; text-align: center; font-variant-numeric: tabular-nums; }
.ab-status { display: flex; align-items: center; gap: 6px; font-size: 12px; }
.ab-side { padding: 1px 8px; border-radius: 999px; border: 1px solid var(--line); color: var(--dim); }
.ab-side.on { color: var(--on-accent); background: var(--accent); border-color: var(--accent); }
.ab-side.on.enc { background: var(--enc); border-color: var(--enc); }

/* Review bar, track list, export bar */
.review {
  display: flex;
  flex-wrap: wrap;
  align-items: center;
  justify-content: space-between;
  gap: 8px 16px;
  padding: 8px 12px;
  background: var(--panel);
  border: 1px solid var(--line);
  border-radius: 6px;
}
.review-status, .detect { display: flex; align-items: center; gap: 10px; flex-wrap: wrap; }
.count { color: var(--dim); font-variant-numeric: tabular-nums; }
.count.ok { color: var(--ok); }
.count.todo { color: var(--todo); }
.current-split { font-variant-numeric: tabular-nums; }
.current-split.ok { color: var(--ok); }
.detect button { padding: 0 7px; }
.detect .value { min-width: 48px; text-align: center; font-variant-numeric: tabular-nums; }
.tracks { max-height: 180px; overflow-y: auto; border: 1px solid var(--line); border-radius: 6px; flex: none; }
.track {
  display: grid;
  grid-template-columns: 36px 110px 60px minmax(0, 1fr) 48px 44px 80px 28px;
  gap: 8px;
  align-items: center;
  padding: 3px 10px;
  font-variant-numeric: tabular-nums;
  border-bottom: 1px solid var(--line);
  cursor: pointer;
}
.track:last-child { border-bottom: none; }
.track:hover { background: var(--panel-2); }
.track.current { background: var(--panel-2); box-shadow: inset 3px 0 0 var(--accent); }
.track .num, .track .len { color: var(--dim); }
.badge { justify-self: start; font-size: 11px; color: var(--dim); }
.badge.ok { color: var(--ok); }
.badge.todo { color: var(--todo); }
.title-cell { display: flex; align-items: center; gap: 6px; min-width: 0; }
.track .title { white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.rename {
  padding: 0 5px;
  font-size: 12px;
  color: var(--dim);
  border: 1px solid transparent;
  background: transparent;
  cursor: pointer;
  visibility: hidden;
}
.track:hover .rename, .track.current .rename { visibility: visible; }
.rename:hover { color: var(--text); border-color: var(--line); }
.track .title.empty { color: var(--dim); font-style: italic; }
.track.dropped-row .title, .track.dropped-row .t, .track.dropped-row .len { text-decoration: line-through; color: var(--dim); }
.title-input {
  font: inherit;
  color: var(--text);
  background: var(--bg);
  border: 1px solid var(--accent);
  border-radius: 4px;
  padding: 1px 6px;
  min-width: 0;
}
.drop-toggle { padding: 0 6px; font-size: 11px; color: var(--dim); border: 1px solid transparent; background: transparent; }
.track:hover .drop-toggle, .track.dropped-row .drop-toggle { border-color: var(--line); }
.track .lufs, .track .peak { font-size: 12px; color: var(--dim); text-align: right; }
.loud { font-size: 12px; color: var(--dim); font-variant-numeric: tabular-nums; }
.export-bar { display: flex; align-items: center; gap: 10px; flex-wrap: wrap; }
select.profile {
  font: inherit;
  color: var(--text);
  background: var(--panel-2);
  border: 1px solid var(--line);
  border-radius: 6px;
  padding: 3px 6px;
}
.warnings { color: var(--todo); font-size: 12px; display: flex; flex-direction: column; gap: 2px; margin-top: -4px; }

/* Modals */
.modal-backdrop {
  position: fixed;
  inset: 0;
  background: rgba(0, 0, 0, 0.55);
  display: flex;
  align-items: center;
  justify-content: center;
  z-index: 100;
}
.modal {
  width: min(460px, calc(100vw - 32px));
  max-height: 84vh;
  overflow: auto;
  background: var(--panel);
  border: 1px solid var(--line);
  border-radius: 12px;
  outline: none;
}
.modal.modal-wide { width: min(620px, calc(100vw - 32px)); }
.modal-head {
  display: flex;
  align-items: center;
  justify-content: space-between;
  gap: 10px;
  padding: 13px 16px;
  border-bottom: 1px solid var(--line);
}
.modal-head h2 { margin: 0; font-size: 13px; font-weight: 600; color: var(--text); }
.modal-close { padding: 0; background: none; border: none; color: var(--dim); font-size: 19px; line-height: 1; cursor: pointer; }
.modal-close:hover { color: var(--text); }
.modal-body { padding: 16px; display: flex; flex-direction: column; gap: 13px; }
.modal p { margin: 0; }
.modal textarea {
  font: 12px/1.5 var(--mono);
  color: var(--text);
  background: var(--bg);
  border: 1px solid var(--line);
  border-radius: 6px;
  padding: 8px;
  resize: vertical;
}
.modal input.url {
  font: 12px var(--mono);
  color: var(--text);
  background: var(--bg);
  border: 1px solid var(--line);
  border-radius: 6px;
  padding: 8px 10px;
}
.modal textarea:focus, .modal input.url:focus { outline: none; border-color: var(--accent); }
.segmented { display: flex; align-self: flex-start; border: 1px solid var(--line); border-radius: 7px; overflow: hidden; }
.segmented button { border: none; border-radius: 0; background: transparent; color: var(--dim); padding: 4px 14px; }
.segmented button + button { border-left: 1px solid var(--line); }
.segmented button.on { background: var(--panel-2); color: var(--text); }
.match.ok { color: var(--ok); }
.match.todo { color: var(--todo); }
/* The paste dialog's list of titles; the transport's switch carries the class too. */
.preview { margin: 0; padding-left: 22px; max-height: 150px; overflow-y: auto; color: var(--text); }
/* A scrolling list clips what lies outside its box: the numbers go inside. */
ol.preview { list-style-position: inside; }
.preview.on { border-color: var(--accent); color: var(--accent); background: color-mix(in srgb, var(--accent) 12%, transparent); }
.modal-actions { display: flex; justify-content: flex-end; gap: 8px; }
.modal-actions .left { margin-right: auto; }
)CSS";

// The exact length of the converted text: each line feed grows by one byte, and all else keeps its
// size. A text of 8 bytes with 2 line feeds needs 10. The length has to be a constant because it
// is part of the array's type, and it follows the sheet by itself when rules are added or removed.
// std::count returns a signed number, hence the cast; a count cannot be negative, so nothing is
// lost. The terminating zero of the literal is not part of kSheet.size() and so is not counted.
constexpr size_t kCrLfSize = kSheet.size() + static_cast<size_t>(std::count(kSheet.begin(), kSheet.end(), '\n'));

// Copies the sheet and puts a carriage return before each line feed. For "a", line feed, "b" the
// size is 3 + 1 = 4, and the loop writes "a", CR, LF, "b" while at goes 1, 2, 3, 4. It has to
// count line feeds just as kCrLfSize does: with too small an array the write past the end is an
// error in a constant expression and the build stops, but with too large a one the build passes
// and zero bytes trail the stylesheet. A change to the conversion therefore means a change to the
// size.
constexpr std::array<char, kCrLfSize> with_crlf() {
  // The braces give each element a value from the start, as a constexpr result may not hold
  // uninitialized elements. The loop then overwrites them all, since it writes exactly kCrLfSize
  // bytes.
  std::array<char, kCrLfSize> out{};
  // The next free place in out. It runs ahead of the position in kSheet by the number of line
  // feeds copied so far, so the two cannot share one index.
  size_t at = 0;
  // Goes byte by byte and in order, and the order of the rules matters to the page. For example
  // .marker.confirmed, .detail .marker and .marker.current are equally specific, so the last one
  // wins: a confirmed marker that is current in the detail view gets its 3px border because
  // .marker.current stands below the other two. Moving such a rule up in the sheet changes the
  // look without any error.
  for (char c : kSheet) {
    // Adds the carriage return without looking at the byte before, so kSheet must hold plain line
    // feeds. A line that already ended in CR LF would come out as CR CR LF.
    if (c == '\n') out[at++] = '\r';
    // Runs for the line feed too, so it follows its carriage return. Characters outside ASCII,
    // such as the "…" in a comment of the sheet, take several bytes in UTF-8; these pass through
    // one at a time, and none of them can be taken for a line feed because they all have the high
    // bit set.
    out[at++] = c;
  }
  // At this point at equals kCrLfSize, so no zero from the initialization is left at the end.
  return out;
}

// Being constexpr, the array is filled during compilation: there is no work at startup, and code
// that runs before main can already read it without depending on the order of initialization. The
// price is paid in the build, as the loop steps through the whole sheet, and compilers limit how
// many steps a constant expression may take.
constexpr std::array<char, kCrLfSize> kSheetCrLf = with_crlf();

}  // namespace

// The view points into an array with static storage, so it stays valid for the whole run, costs no
// copy, and refers to the same bytes on each call. There is no zero after the last byte: use the
// view with its size, and do not pass data() alone to a function that expects a C string.
std::string_view stylesheet_text() { return {kSheetCrLf.data(), kSheetCrLf.size()}; }

}  // namespace sonivera
