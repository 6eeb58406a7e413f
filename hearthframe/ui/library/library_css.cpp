/*
 * Holds the styles of the library views as one string built into the program and hands out a view
 * of it. The status classes at the top set nothing but the --hearth-status variable; dots, the
 * status select's left edge and the calendar entries' left edge read it, with grey as the
 * fallback. The list and the filter chips build those class names from "hearth-status-" and the
 * status's json_name, so a class renamed here without its counterpart loses its colour.
 * LibraryView puts the text into a style element next to its root, so the rules arrive with the
 * view.
 */
#include "hearthframe/ui/library/library_css.h"

namespace hearthframe {
namespace {

// Among single-class rules of equal weight the later one wins: hearth-cal-ghost must stay after
// hearth-cal-item to replace its faint tint and full width, and hearth-cal-movable after it for
// the grab cursor. The caret rule names the select element as well as the class, so its image
// outweighs the background shorthand. A min-width of 0 lets titles and days shrink below their
// text, without which no ellipsis would appear. The calendar's lines are the grid's own background
// showing through 1px gaps. Times and labels take no pointer events, so the mouse hits the entry
// itself.
constexpr std::string_view kLibraryCss = R"CSS(
.hearth-status-planned { --hearth-status: #5fb3b3; }
.hearth-status-recording { --hearth-status: #e5534b; }
.hearth-status-polishing { --hearth-status: #e5a050; }
.hearth-status-ready { --hearth-status: #57ab5a; }
.hearth-status-queued { --hearth-status: #6ea8fe; }
.hearth-status-posted { --hearth-status: #b083f0; }
.hearth-status-published { --hearth-status: #8a909c; }

.hearth-library, .hearth-cal {
  display: flex; flex-direction: column; gap: 12px; padding: 16px 20px; min-height: 100%; box-sizing: border-box;
  color: var(--hearth-text, #e6e8ec);
  font: 13px system-ui, -apple-system, "Segoe UI", Cantarell, Ubuntu, sans-serif;
}
.hearth-library.hearth-drop-over { outline: 2px dashed var(--hearth-accent, #6ea8fe); outline-offset: -6px; }
.hearth-lib-bar { display: flex; flex-wrap: wrap; align-items: center; gap: 8px; }
.hearth-lib-search, .hearth-lib-select, .hearth-lib-tags, .hearth-lib-notes-input {
  box-sizing: border-box; border: 1px solid var(--hearth-line, #2a2f3a); border-radius: 6px;
  background: var(--hearth-bar, #1a1d24); color: var(--hearth-text, #e6e8ec); font: inherit; padding: 0 8px;
}
.hearth-lib-search { flex: 1 1 180px; min-width: 180px; height: 30px; }
.hearth-lib-select, .hearth-lib-tags { height: 28px; font-size: 12.5px; }
/* The system's look of a select ignores the theme's colours: ours, with a caret. */
select.hearth-lib-select {
  appearance: none; -webkit-appearance: none; padding-right: 22px; cursor: pointer;
  background-image: linear-gradient(45deg, transparent 50%, currentColor 50%),
    linear-gradient(135deg, currentColor 50%, transparent 50%);
  background-position: calc(100% - 13px) 50%, calc(100% - 9px) 50%;
  background-size: 4px 4px, 4px 4px; background-repeat: no-repeat;
}
select.hearth-lib-select:disabled { cursor: default; }
.hearth-lib-search:focus, .hearth-lib-select:focus, .hearth-lib-tags:focus, .hearth-lib-notes-input:focus {
  outline: none; border-color: var(--hearth-accent, #6ea8fe);
}
.hearth-lib-chips { display: flex; flex-wrap: wrap; gap: 4px; }
.hearth-chip {
  display: inline-flex; align-items: center; gap: 5px; height: 26px; padding: 0 10px; box-sizing: border-box;
  border: 1px solid var(--hearth-line, #2a2f3a); border-radius: 13px; background: transparent;
  color: var(--hearth-muted, #8a909c); font: inherit; font-size: 12px; white-space: nowrap; cursor: pointer;
}
.hearth-chip:hover:not(:disabled) { color: var(--hearth-text, #e6e8ec); background: var(--hearth-hover, rgba(255, 255, 255, 0.06)); }
.hearth-chip.hearth-on { color: var(--hearth-text, #e6e8ec); border-color: var(--hearth-accent, #6ea8fe); }
.hearth-chip:disabled { opacity: 0.5; cursor: default; }
.hearth-lib-count { margin-left: auto; color: var(--hearth-muted, #8a909c); font-size: 12px; font-variant-numeric: tabular-nums; }
.hearth-lib-error {
  margin: 0; padding: 8px 10px; border-radius: 6px; background: rgba(240, 90, 90, 0.12); color: #f08a8a;
}
.hearth-lib-empty { margin: 40px 0; color: var(--hearth-muted, #8a909c); text-align: center; }
.hearth-lib-empty p { margin: 4px 0; }
.hearth-lib-hint { margin: 0; color: var(--hearth-muted, #8a909c); font-size: 12px; text-align: center; }
.hearth-lib-list { display: flex; flex-direction: column; gap: 6px; }
.hearth-lib-row {
  display: flex; gap: 16px; padding: 10px 12px; border: 1px solid var(--hearth-line, #2a2f3a); border-radius: 8px;
  background: var(--hearth-bar, #1a1d24);
}
.hearth-lib-main { flex: 1 1 auto; min-width: 0; display: flex; flex-direction: column; gap: 5px; }
.hearth-lib-title { display: flex; align-items: baseline; gap: 8px; min-width: 0; }
.hearth-lib-kind {
  flex: none; font-size: 11px; text-transform: uppercase; letter-spacing: 0.4px; color: var(--hearth-muted, #8a909c);
}
.hearth-lib-name {
  min-width: 0; padding: 0; border: none; background: none; color: inherit; font: inherit; font-size: 14px;
  font-weight: 600; text-align: left; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; cursor: pointer;
}
.hearth-lib-name:hover { color: var(--hearth-accent, #6ea8fe); }
.hearth-lib-meta { display: flex; flex-wrap: wrap; gap: 4px 12px; color: var(--hearth-muted, #8a909c); font-size: 12px; }
.hearth-lib-file { max-width: 260px; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.hearth-missing { color: #e5a050; }
.hearth-lib-file.hearth-missing { text-decoration: line-through; }
.hearth-lib-notes {
  margin: 0; color: var(--hearth-muted, #8a909c); font-size: 12px; white-space: pre-wrap;
  display: -webkit-box; -webkit-box-orient: vertical; -webkit-line-clamp: 3; line-clamp: 3; overflow: hidden;
}
.hearth-lib-links { display: flex; flex-wrap: wrap; gap: 4px; }
.hearth-link {
  padding: 2px 6px; border: none; border-radius: 4px; background: var(--hearth-hover, rgba(255, 255, 255, 0.06));
  color: var(--hearth-accent, #6ea8fe); font: inherit; font-size: 12px; cursor: pointer;
}
.hearth-lib-side { flex: none; width: 190px; display: flex; flex-direction: column; gap: 6px; }
.hearth-lib-actions { display: flex; flex-wrap: wrap; gap: 4px; }
.hearth-dot {
  display: inline-block; flex: none; width: 8px; height: 8px; border-radius: 50%;
  background: var(--hearth-status, #8a909c);
}
.hearth-status-select { border-left: 4px solid var(--hearth-status, #8a909c); }
.hearth-status-select:disabled { opacity: 0.7; }
.hearth-lib-plan {
  display: flex; flex-wrap: wrap; align-items: center; gap: 8px; padding: 10px 12px;
  border: 1px dashed var(--hearth-line, #2a2f3a); border-radius: 8px;
}
.hearth-lib-notes-input { flex: 1 1 100%; min-height: 60px; padding: 6px 8px; resize: vertical; font-size: 12.5px; }

.hearth-cal-month { min-width: 140px; font-size: 15px; font-weight: 600; text-align: center; }
.hearth-cal-legend { display: flex; flex-wrap: wrap; gap: 10px; margin-left: auto; }
.hearth-legend { display: inline-flex; align-items: center; gap: 5px; color: var(--hearth-muted, #8a909c); font-size: 12px; }
.hearth-cal-grid {
  display: grid; grid-template-columns: repeat(7, minmax(0, 1fr)); gap: 1px; overflow: hidden;
  border: 1px solid var(--hearth-line, #2a2f3a); border-radius: 8px; background: var(--hearth-line, #2a2f3a);
  user-select: none; -webkit-user-select: none;
}
.hearth-cal-head {
  padding: 6px 8px; background: var(--hearth-bar, #1a1d24); color: var(--hearth-muted, #8a909c);
  font-size: 11px; text-transform: uppercase;
}
.hearth-cal-day {
  min-height: 92px; padding: 4px; box-sizing: border-box; display: flex; flex-direction: column; gap: 3px;
  min-width: 0; background: var(--hearth-bar, #1a1d24);
}
.hearth-cal-out { opacity: 0.45; }
.hearth-cal-num { font-size: 11px; color: var(--hearth-muted, #8a909c); }
.hearth-cal-today .hearth-cal-num { color: var(--hearth-accent, #6ea8fe); font-weight: 700; }
.hearth-cal-item {
  display: flex; align-items: center; gap: 4px; width: 100%; box-sizing: border-box; padding: 2px 4px;
  border: none; border-left: 3px solid var(--hearth-status, #8a909c); border-radius: 3px;
  background: var(--hearth-hover, rgba(255, 255, 255, 0.06)); color: inherit; font: inherit; font-size: 11.5px;
  text-align: left; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; cursor: pointer;
}
.hearth-cal-item:hover { filter: brightness(1.2); }
.hearth-cal-time, .hearth-cal-label { pointer-events: none; }
.hearth-cal-label { overflow: hidden; text-overflow: ellipsis; }
.hearth-cal-time { color: var(--hearth-muted, #8a909c); font-variant-numeric: tabular-nums; }
.hearth-cal-movable { cursor: grab; }
.hearth-cal-pen { visibility: hidden; margin-left: auto; color: var(--hearth-muted, #8a909c); }
.hearth-cal-item:hover .hearth-cal-pen { visibility: visible; }
.hearth-cal-dragging, .hearth-cal-dragging .hearth-cal-item { cursor: grabbing; }
.hearth-cal-held { opacity: 0.45; }
.hearth-cal-ghost {
  position: fixed; width: 180px; z-index: 1000; opacity: 0.92; pointer-events: none;
  background: var(--hearth-bar, #1a1d24); box-shadow: 0 6px 18px rgba(0, 0, 0, 0.35);
}
.hearth-cal-drop { box-shadow: inset 0 0 0 2px var(--hearth-accent, #6ea8fe); }
.hearth-cal-edit { display: flex; align-items: center; gap: 8px; margin-bottom: 8px; }
.hearth-cal-edit-title {
  max-width: 360px; font-size: 12.5px; white-space: nowrap; overflow: hidden; text-overflow: ellipsis;
}
)CSS";

}  // namespace

// The view points at a literal with static storage, so it stays valid for the whole run and the
// caller frees nothing. LibraryView copies it into a std::string for its style element. A view
// with rules of its own must place them after this text, since at equal weight the later rule
// wins.
std::string_view library_css() { return kLibraryCss; }

}  // namespace hearthframe
