/*
 * Assembles the header and toolbar as plain markup, with one shared stylesheet in front of each
 * bar. Header fills a right-aligned group in a fixed order, taking the settings control from the
 * caller or from gear_button, and adds the connection button only when there is a callback for it.
 * Toolbar just wraps the caller's controls. Neither function uses hooks or stores anything: what
 * they show comes from the props, the application identity and the contact address, and clicks go
 * straight to the callbacks. The two bars cooperate through CSS alone.
 */
#include "hearthframe/ui/header/header.h"

#include <string>
#include <utility>

#include "hearthframe/http/http.h"
#include "hearthframe/open/open.h"

namespace hearthframe {
namespace {

// The variables' fallbacks are the dark look; the application's body rules
// override them, for body.light too.
constexpr std::string_view kStylesheet = R"css(
:root { --hearth-header-h: 44px; --hearth-toolbar-h: 38px; }
:root:has(.hearth-toolbar) { --hearth-header-h: calc(44px + var(--hearth-toolbar-h)); }
.hearth-header, .hearth-toolbar {
  display: flex; align-items: center; box-sizing: border-box;
  background: var(--hearth-bar, #1a1d24); border-bottom: 1px solid var(--hearth-line, #2a2f3a);
  color: var(--hearth-text, #e6e8ec); font: 13px system-ui, sans-serif;
  user-select: none; -webkit-user-select: none;
}
.hearth-header { justify-content: flex-end; gap: 14px; height: 44px; padding: 0 12px; position: sticky; top: 0; z-index: 30; }
.hearth-toolbar { gap: 10px; height: var(--hearth-toolbar-h); padding: 0 10px; overflow: hidden; position: sticky; top: 44px; z-index: 29; }
.hearth-toolbar .hearth-spacer { flex: 1; }
.hearth-right { display: flex; align-items: center; gap: 4px; flex-shrink: 0; }
:is(.hearth-header, .hearth-toolbar) .hearth-btn {
  display: inline-flex; align-items: center; justify-content: center; gap: 6px; box-sizing: border-box;
  height: 28px; padding: 0 10px; border-radius: 6px; background: transparent; border: 1px solid transparent;
  color: inherit; font: 500 12.5px system-ui, sans-serif; text-decoration: none; white-space: nowrap; cursor: pointer;
}
:is(.hearth-header, .hearth-toolbar) .hearth-btn:hover:not(:disabled) {
  background: var(--hearth-hover, rgba(255, 255, 255, 0.06)); border-color: var(--hearth-line, #2a2f3a);
}
:is(.hearth-header, .hearth-toolbar) .hearth-btn:disabled { opacity: 0.5; cursor: default; }
.hearth-btn.hearth-on { color: var(--hearth-accent, #6ea8fe); border-color: var(--hearth-accent, #6ea8fe); }
:is(.hearth-header, .hearth-toolbar) .hearth-icon { width: 30px; padding: 0; }
.hearth-icon svg {
  width: 16px; height: 16px; fill: none; stroke: currentColor; stroke-width: 1.75;
  stroke-linecap: round; stroke-linejoin: round;
}
.hearth-tabs { display: flex; align-items: center; gap: 2px; }
.hearth-tab {
  position: relative; height: 28px; padding: 0 12px; border: 0; border-radius: 6px; background: transparent;
  color: var(--hearth-muted, #8a909c); font: 500 12.5px system-ui, sans-serif; cursor: pointer;
}
.hearth-tab:hover, .hearth-tab.hearth-on { color: var(--hearth-text, #e6e8ec); background: var(--hearth-hover, rgba(255, 255, 255, 0.06)); }
.hearth-tab.hearth-on::after {
  content: ""; position: absolute; left: 8px; right: 8px; bottom: 0; height: 2px; border-radius: 1px;
  background: var(--hearth-accent, #6ea8fe);
}
.hearth-detail {
  min-width: 0; font-size: 11.5px; color: var(--hearth-muted, #8a909c);
  white-space: nowrap; overflow: hidden; text-overflow: ellipsis;
}
.hearth-model { gap: 0; }
.hearth-flag { width: 18px; height: 12px; border-radius: 2px; }
.hearth-set-backdrop {
  position: fixed; inset: 0; z-index: 1000; box-sizing: border-box; padding: 24px;
  display: flex; align-items: center; justify-content: center; background: rgba(0, 0, 0, 0.5);
}
.hearth-set-window {
  box-sizing: border-box; width: 100%; max-width: 480px; max-height: calc(100vh - 48px); overflow-y: auto;
  padding: 16px 18px 18px; background: var(--hearth-bar, #1a1d24); color: var(--hearth-text, #e6e8ec);
  border: 1px solid var(--hearth-line, #2a2f3a); border-radius: 12px; box-shadow: 0 16px 48px rgba(0, 0, 0, 0.4);
  font: 13.5px/1.5 system-ui, sans-serif; outline: none;
}
.hearth-set-head { display: flex; align-items: center; justify-content: space-between; margin-bottom: 8px; }
.hearth-set-head h2 { margin: 0; font-size: 17px; font-weight: 700; }
.hearth-set-close {
  border: 0; background: transparent; padding: 0 4px; font-size: 22px; line-height: 1;
  color: var(--hearth-muted, #8a909c); cursor: pointer;
}
.hearth-set-close:hover { color: var(--hearth-text, #e6e8ec); }
.hearth-set-general { display: flex; flex-direction: column; gap: 10px; padding: 8px 0; }
.hearth-set-row { display: flex; align-items: center; justify-content: space-between; gap: 12px; }
.hearth-set-label { font-weight: 500; }
.hearth-set-muted { color: var(--hearth-muted, #8a909c); font-size: 12.5px; font-variant-numeric: tabular-nums; }
.hearth-set-seg { display: inline-flex; border: 1px solid var(--hearth-line, #2a2f3a); border-radius: 6px; overflow: hidden; }
.hearth-set-seg button {
  height: 28px; padding: 0 12px; border: 0; background: transparent; color: var(--hearth-muted, #8a909c);
  font: inherit; cursor: pointer;
}
.hearth-set-seg button.hearth-on { background: var(--hearth-hover, rgba(255, 255, 255, 0.06)); color: var(--hearth-text, #e6e8ec); }
.hearth-set-actions { display: flex; flex-wrap: wrap; gap: 8px; }
.hearth-set-btn {
  height: 30px; padding: 0 12px; border: 1px solid var(--hearth-line, #2a2f3a); border-radius: 6px;
  background: transparent; color: inherit; font: inherit; cursor: pointer;
}
.hearth-set-btn.hearth-on { color: var(--hearth-accent, #6ea8fe); border-color: var(--hearth-accent, #6ea8fe); }
.hearth-set-btn:disabled { opacity: 0.5; cursor: default; }
)css";

// A gear outline: eight teeth around a hub.
constexpr const char* kGearOutline =
    "M19.11 9.32 L21.76 9.82 L21.76 14.18 L19.11 14.68 L18.92 15.14 L20.44 17.36 L17.36 20.44 L15.14 18.92 "
    "L14.68 19.11 L14.18 21.76 L9.82 21.76 L9.32 19.11 L8.86 18.92 L6.64 20.44 L3.56 17.36 L5.08 15.14 "
    "L4.89 14.68 L2.24 14.18 L2.24 9.82 L4.89 9.32 L5.08 8.86 L3.56 6.64 L6.64 3.56 L8.86 5.08 L9.32 4.89 "
    "L9.82 2.24 L14.18 2.24 L14.68 4.89 L15.14 5.08 L17.36 3.56 L20.44 6.64 L18.92 8.86 Z";

// Supplies the default settings control when the caller gives none. The callback arrives by
// reference and is copied into the click handler, which has to outlive this call.
ui::Node gear_button(const ui::Callback<>& on_settings) {
  // The shapes are drawn on a 24 by 24 grid and the stylesheet shows them at 16px, a scale of two
  // thirds: the hub's radius of 3 becomes 2px and the 1.75 stroke about 1.2px. The drawing is
  // hidden from screen readers because the button carries the label.
  auto icon = ui::Node::svg_element("svg")
                  .attr("viewBox", "0 0 24 24")
                  .attr("aria-hidden", "true")
                  .children(ui::Node::svg_element("path").attr("d", kGearOutline),
                            ui::Node::svg_element("circle").attr("cx", "12").attr("cy", "12").attr("r", "3"));
  // The button has no text, so aria-label gives it an accessible name, while title provides the
  // tooltip for mouse users.
  return ui::button()
      .cls("hearth-btn hearth-icon")
      .title("Settings")
      .attr("aria-label", "Settings")
      .on_click([on_settings](const ui::MouseEvent&) { on_settings(); })
      .children(std::move(icon));
}

}  // namespace

// The view points at a constant with static storage, so callers may keep it for as long as the
// program runs.
std::string_view header_stylesheet() { return kStylesheet; }

ui::Node Header(const HeaderProps& props) {
  // The identity may be null; the name is then empty, and the tooltips below are built from the
  // empty string instead of following the pointer.
  const AppIdentity* identity = app_identity();
  const std::string name = identity ? identity->name : std::string();

  // The group is built by repeated calls that move it through children and assign it back. The
  // order of these statements is the order on screen, and leaving out an assignment would lose the
  // group.
  auto right = ui::div().cls("hearth-right");
  // A given settings node replaces the gear entirely, so on_settings is then not wired to anything
  // here and the node has to handle its own clicks.
  right = std::move(right).children(props.settings ? *props.settings : gear_button(props.on_settings));
  // The test also protects the handler: the button exists only when the callback is set, so its
  // click never calls an empty one.
  if (props.on_connect)
    right = std::move(right).children(ui::button()
                                          .cls("hearth-btn")
                                          .title("Use " + name + " from Claude Desktop or Claude Code")
                                          .on_click([on_connect = props.on_connect](const ui::MouseEvent&) { on_connect(); })
                                          .children("MCP"));
  // This is a link rather than a button, so the browser handles the click itself and no callback
  // is needed; the shared hearth-btn class makes it look like its neighbours. The target opens the
  // page apart from the application's own.
  right = std::move(right).children(ui::el("a")
                                        .cls("hearth-btn")
                                        .attr("href", contact_url())
                                        .attr("target", "_blank")
                                        .title("Ideas, bugs, questions: send them to the person who makes " + name)
                                        .children("Feedback"),
                                    props.extra);
  // Header and Toolbar each bring the whole sheet, so either can be mounted alone. With both
  // present the same rules appear twice, which leaves the resulting style unchanged.
  return ui::fragment({
      ui::style_element(std::string(kStylesheet)),
      ui::el("header").cls("hearth-header").children(std::move(right)),
  });
}

// Mounting the toolbar also changes a page-wide value: the :has(.hearth-toolbar) rule raises
// --hearth-header-h from 44px to 44 + 38 = 82px, and it falls back when the toolbar goes. Layout
// that depends on the height of the bars should use that variable. The class name must therefore
// stay in step with the sheet.
ui::Node Toolbar(const ToolbarProps& props) {
  // The bar sticks at 44px, exactly the header's height, and its z-index of 29 keeps it just below
  // the header's 30. Changing the header's height means changing this offset too. A child with the
  // class hearth-spacer takes the free width and pushes later controls to the right.
  return ui::fragment({
      ui::style_element(std::string(kStylesheet)),
      ui::div().cls("hearth-toolbar").children(props.children),
  });
}

}  // namespace hearthframe
