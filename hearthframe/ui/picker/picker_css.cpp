/*
 * Holds the stylesheet of the picker window as one constant text and hands it out through a single
 * function. The rules run roughly from the outside in: backdrop, window, head, the list with its
 * sections and rows, then the foot with the path and the disk link. Theme colours come from the
 * --hearth variables, each with a dark fallback, so the window still has its colours where a
 * variable is not set. The tints of the video, audio and image marks are fixed values that do not
 * follow the theme.
 */
#include "hearthframe/ui/picker/picker_css.h"

namespace hearthframe {
namespace {

// The raw string passes its text on untouched, so \200e reaches the browser as a CSS escape. The
// window's limit of 100vh - 48px is the viewport less the backdrop's 24px of padding above and
// below; change the two together. Within that height the list scrolls, and min-width: 0 lets the
// flexible columns shrink until the ellipsis takes over. Order matters where selectors weigh the
// same: the tints must follow .hearth-pick-kind, and the full opacity of a hovered
// .hearth-pick-where must follow the 0.7 it gets from its hovered row, or the earlier rule's value
// would win.
constexpr std::string_view kPickerCss = R"CSS(
.hearth-pick-backdrop {
  position: fixed; inset: 0; z-index: 1000; display: flex; align-items: center; justify-content: center;
  padding: 24px; box-sizing: border-box; background: rgba(0, 0, 0, 0.5);
}
.hearth-pick-window {
  display: flex; flex-direction: column; gap: 10px; width: 100%; max-width: 620px; max-height: calc(100vh - 48px);
  padding: 16px 18px 12px; box-sizing: border-box; border: 1px solid var(--hearth-line, #2a2f3a); border-radius: 10px;
  background: var(--hearth-bg, var(--hearth-bar, #1a1d24)); color: var(--hearth-text, #e6e8ec);
  font: 13px system-ui, -apple-system, "Segoe UI", Cantarell, Ubuntu, sans-serif;
  box-shadow: 0 16px 48px rgba(0, 0, 0, 0.4);
}
.hearth-pick-window.hearth-drop-over { outline: 2px dashed var(--hearth-accent, #6ea8fe); outline-offset: -6px; }
.hearth-pick-head { display: flex; align-items: center; justify-content: space-between; gap: 10px; }
.hearth-pick-head h2 { margin: 0; font-size: 15px; font-weight: 600; }
.hearth-pick-close {
  border: none; background: none; padding: 0 4px; color: var(--hearth-muted, #8a909c); font-size: 20px;
  line-height: 1; cursor: pointer;
}
.hearth-pick-close:hover { color: var(--hearth-text, #e6e8ec); }
.hearth-pick-window .hearth-lib-search { flex: none; width: 100%; }
.hearth-pick-list {
  flex: 1 1 auto; min-height: 120px; overflow-y: auto; display: flex; flex-direction: column; gap: 2px;
}
.hearth-pick-section {
  margin: 10px 0 2px; font-size: 11px; font-weight: 600; text-transform: uppercase; letter-spacing: 0.5px;
  color: var(--hearth-muted, #8a909c);
}
.hearth-pick-section:first-child { margin-top: 2px; }
.hearth-pick-row {
  display: flex; align-items: center; gap: 10px; padding: 7px 8px; border: 1px solid transparent; border-radius: 7px;
  cursor: pointer; outline: none;
}
.hearth-pick-row:hover, .hearth-pick-row:focus { background: var(--hearth-hover, rgba(255, 255, 255, 0.06)); }
.hearth-pick-row.hearth-on {
  border-color: var(--hearth-accent, #6ea8fe); background: var(--hearth-hover, rgba(255, 255, 255, 0.06));
}
.hearth-pick-kind {
  flex: none; display: flex; align-items: center; justify-content: center; width: 30px; height: 30px;
  border-radius: 6px; background: var(--hearth-hover, rgba(255, 255, 255, 0.06)); color: var(--hearth-muted, #8a909c);
  font-size: 14px;
}
.hearth-pick-video { color: #7aa7ff; }
.hearth-pick-audio { color: #c58cf0; }
.hearth-pick-image { color: #6cc7a0; }
.hearth-pick-main { flex: 1 1 auto; min-width: 0; display: flex; flex-direction: column; gap: 2px; }
.hearth-pick-title { font-weight: 600; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.hearth-pick-meta {
  display: flex; gap: 10px; color: var(--hearth-muted, #8a909c); font-size: 11.5px; white-space: nowrap;
  overflow: hidden;
}
.hearth-pick-used { color: #e5a050; }
.hearth-pick-reason {
  flex: none; padding: 2px 8px; border-radius: 10px; font-size: 11px; white-space: nowrap;
  color: var(--hearth-accent, #6ea8fe); background: rgba(110, 168, 254, 0.12);
}
.hearth-pick-row .hearth-dot { flex: none; }
.hearth-pick-where {
  flex: none; width: 24px; height: 24px; padding: 0; border: none; border-radius: 5px; background: none;
  color: var(--hearth-muted, #8a909c); font-size: 14px; cursor: pointer; opacity: 0;
}
.hearth-pick-row:hover .hearth-pick-where { opacity: 0.7; }
.hearth-pick-row .hearth-pick-where:hover { opacity: 1; background: var(--hearth-hover, rgba(255, 255, 255, 0.06)); }
.hearth-pick-empty { margin: 0; padding: 28px 12px; color: var(--hearth-muted, #8a909c); text-align: center; }
.hearth-pick-empty p { margin: 4px 0; }
.hearth-pick-foot {
  display: flex; align-items: center; gap: 10px; padding-top: 10px; border-top: 1px solid var(--hearth-line, #2a2f3a);
}
/* Written right to left, so that a long path is cut at its start and shows
   its end; the marks keep its leading and trailing slashes in place. */
.hearth-pick-path {
  flex: 1 1 auto; min-width: 0; color: var(--hearth-muted, #8a909c); font-size: 11px; opacity: 0.8;
  white-space: nowrap; overflow: hidden; text-overflow: ellipsis; direction: rtl; text-align: left;
}
.hearth-pick-path::before, .hearth-pick-path::after { content: "\200e"; }
.hearth-pick-disk { flex: none; color: var(--hearth-muted, #8a909c); font-size: 12px; cursor: pointer; }
.hearth-pick-disk:hover { color: var(--hearth-text, #e6e8ec); text-decoration: underline; }
)CSS";

}  // namespace

// The view points into a string literal, which lives as long as the program, so a caller may keep
// it without copying. A change of theme acts through the variables and needs no new text.
std::string_view picker_css() { return kPickerCss; }

}  // namespace hearthframe
