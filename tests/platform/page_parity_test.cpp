// One table of state changes and events runs through the headless test host
// and through the real page in WebKitGTK: after every step both must show the
// same HTML, have heard the same events and agree on prevented defaults, so
// the mirror DOM that component tests rely on cannot drift from the page.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/json_writer.h"
#include "ui/runtime.h"
#include "ui/test_host.h"
#include "window_fixture.h"

namespace {

using namespace platform_testing;
using namespace ui;
namespace json = sonivera::json;

// The test keeps one of these for the mirror and one for the page. Handlers capture copies of it
// and still change what is shown, so copies of a Signal must refer to the same value.
struct PanelState {
  Signal<std::vector<std::string>> items{std::vector<std::string>{"one", "two", "three"}};
  // Markup, an entity and quotes, to compare escaping both in the heading's text and in the flag's
  // title attribute.
  Signal<std::string> title{std::string("Tracks <b>&amp;</b> \"quotes\"")};
  Signal<bool> flagged{false};
  Signal<std::string> field{std::string("start")};
  // Borrowed, and used by the handlers without a null check, so it must be set before the panel is
  // mounted and outlive it.
  std::vector<std::string>* log = nullptr;
  bool operator==(const PanelState&) const = default;
};

std::string flag_text(bool b) { return b ? "1" : "0"; }

// Where the pointer is within the listening element.
std::string within(const MouseEvent& e) {
  // Both sides go through the same number formatting, so a difference in the log means a
  // difference in the measured position.
  return json::format_f64(e.element_x) + "," + json::format_f64(e.element_y);
}

// The item is captured by value because the handlers run after this function has returned. A click
// on the row logs here and then bubbles to the panel; a click on the button stops at the button.
Node Row(const PanelState& s, const std::string& item) {
  return el("li")
      .key(item)
      .attr("data-item", item)
      .on_click([log = s.log, item](const MouseEvent&) { log->push_back("row:" + item); })
      .children(span().children(item),
                button()
                    .cls("remove")
                    .on_click(
                        [s, item](const MouseEvent& e) mutable {
                          // Logged before the erase, which takes away the row this handler belongs
                          // to.
                          s.log->push_back("remove:" + item + ":" + flag_text(e.default_prevented));
                          s.items.update([&](std::vector<std::string>& v) { std::erase(v, item); });
                        },
                        ListenFlags{true, false})
                    .children("×"));
}

// Puts into one component the cases where the mirror and the page could differ: keyed rows,
// optional elements, attributes against properties, SVG, key rules and the listen flags. Every
// handler writes to the log, so the order of the entries shows the order in which handlers ran.
Node Panel(const PanelState& s) {
  auto presses = use_signal(0);
  // The two closing booleans are prevent and stop: Space and KeyZ have their default prevented,
  // while Escape is only stopped. The Need::Held entry is why KeyZ with ctrl is prevented and
  // plain KeyZ is not.
  std::vector<KeyRule> rules = {
      {{"Space"}, {}, Need::Any, Need::Any, Need::Any, true, false},
      {{"KeyZ"}, {}, Need::Held, Need::Any, Need::Any, true, false},
      {{}, {"Escape"}, Need::Any, Need::Any, Need::Any, false, true},
  };
  std::vector<Node> rows;
  for (auto& item : s.items.read()) rows.push_back(Row(s, item));
  // Read once and used for the class, the optional flag element and the width of the SVG
  // rectangle, so one change tests all three.
  bool flagged = s.flagged.read();
  return div()
      .cls(flagged ? "panel flagged" : "panel")
      .attr("tabindex", "0")
      .on_click([log = s.log](const MouseEvent& e) {
        log->push_back("panel:" + std::to_string(static_cast<int>(e.client_x)) + ":" + within(e));
      })
      .on_contextmenu([log = s.log](const MouseEvent& e) {
        // Listens above the zone, so after a right click there it must see the default as already
        // prevented. For a right click on the heading it logs 0.
        log->push_back("panel-menu:" + flag_text(e.default_prevented));
      })
      .on_keydown(
          [log = s.log, presses](const KeyEvent& e) mutable {
            // The count is shown in the last paragraph, so each key press that reaches the panel
            // also has to change the HTML on both sides.
            presses.set(presses.peek() + 1);
            // Code, key, shift and ctrl together, then prevented: a plain Z logs
            // "key:KeyZ:z:00:0".
            log->push_back("key:" + e.code + ":" + e.key + ":" + flag_text(e.mods.shift) + flag_text(e.mods.ctrl) +
                           ":" + flag_text(e.default_prevented));
          },
          rules)
      .children(
          div().cls("outer-key").on_keydown([log = s.log](const KeyEvent& e) { log->push_back("inner-key:" + e.code); }).children(
              el("h2").children(s.title.read())),
          flagged ? std::optional<Node>(span().cls("flag").title("Flagged: \"" + s.title.read() + "\"").children("!"))
                  : std::nullopt,
          el("ul").children(std::move(rows)),
          input()
              .cls("field")
              .attr("type", "text")
              .prop("value", s.field.read())
              .on_input([s](const ValueEvent& e) mutable {
                s.log->push_back("input:" + e.value);
                // Writes the typed text back to the signal behind the value property, so state and
                // field agree before a later step resets them.
                s.field.set(e.value);
              }),
          div()
              .cls("zone")
              .on_wheel(
                  [log = s.log](const WheelEvent& e) {
                    // The step with deltas 3 and -120 and ctrl held logs "wheel:3:-120:1:"
                    // followed by the prevented flag.
                    log->push_back("wheel:" + std::to_string(static_cast<int>(e.dx)) + ":" +
                                   std::to_string(static_cast<int>(e.dy)) + ":" + flag_text(e.mods.ctrl) + ":" +
                                   flag_text(e.default_prevented));
                  },
                  ListenFlags{false, true})
              .on_mousedown([log = s.log](const MouseEvent& e) {
                // The event is fired at the label inside, but the position is measured from the
                // zone, the element that listens.
                log->push_back("down:" + std::to_string(static_cast<int>(e.client_x)) + ":" +
                               std::to_string(e.buttons) + ":" + within(e));
              })
              .on_mouseenter([log = s.log](const MouseEvent& e) { log->push_back("enter:" + within(e)); })
              .on_contextmenu(
                  [log = s.log](const MouseEvent& e) {
                    // Runs before the panel's own context menu handler, since the event bubbles up
                    // from here.
                    log->push_back("menu:" + std::to_string(e.button) + ":" + flag_text(e.default_prevented));
                  },
                  ListenFlags{false, true})
              .on_mouseleave([log = s.log](const MouseEvent&) { log->push_back("leave"); })
              .children(span().cls("zone-label").children("Zone")),
          div()
              .cls("drop")
              .on_dragenter([log = s.log](const DragEvent& e) { log->push_back("enter:" + flag_text(e.default_prevented)); },
                            ListenFlags{false, true})
              .on_dragover([log = s.log](const DragEvent& e) { log->push_back("over:" + flag_text(e.default_prevented)); },
                           ListenFlags{false, true})
              .on_dragleave([log = s.log](const DragEvent& e) { log->push_back("leave:" + flag_text(e.default_prevented)); },
                            ListenFlags{false, true})
              .on_drop(
                  [log = s.log](const DragEvent& e) {
                    // For x 9 with shift the line starts "drop:9:1:", and each path is added after
                    // the flags. A drop without paths ends at the flags.
                    std::string line = "drop:" + std::to_string(static_cast<int>(e.client_x)) + ":" +
                                       flag_text(e.mods.shift) + ":" + flag_text(e.default_prevented);
                    for (const auto& p : e.paths) line += ":" + p.string();
                    log->push_back(line);
                  },
                  ListenFlags{false, true})
              .children(span().cls("drop-label").children("Drop here")),
          el("a").cls("link").attr("href", "#nowhere").on_click(
              [log = s.log](const MouseEvent& e) { log->push_back("link:" + flag_text(e.default_prevented)); },
              ListenFlags{false, true}),
          video().cls("clip").on_error([log = s.log] { log->push_back("video-error"); }),
          Node::svg_element("svg")
              .attr("viewBox", "0 0 10 10")
              .children(Node::svg_element("rect").attr("width", flagged ? "4" : "2").attr("height", "10")),
          el("p").cls("presses").children(std::to_string(presses.read()) + " key(s)"));
}

// A step is either a change or an event: the loop looks at change first and uses the selector,
// kind and data only when change is empty.
struct Step {
  const char* name;
  std::function<void(PanelState&)> change;  // a state change, or
  const char* selector = nullptr;           // an event at the first match
  EventKind kind = EventKind::Click;
  EventData data = {};
};

// The buttons come before y: mouse(12, 0, 70) is x 12 with no button held and y 70. In mouse(40,
// 2, 245, 2) the first 2 is the set of held buttons and the last the button that caused the event.
EventData mouse(double x, uint16_t buttons = 0, double y = 0, int16_t button = 0) {
  EventData d;
  d.mouse.client_x = x;
  d.mouse.client_y = y;
  d.mouse.buttons = buttons;
  d.mouse.button = button;
  return d;
}
EventData key(std::string k, std::string code, Modifiers mods = {}) {
  EventData d;
  d.key.key = std::move(k);
  d.key.code = std::move(code);
  d.key.mods = mods;
  return d;
}
EventData wheel(double dx, double dy, bool ctrl) {
  EventData d;
  d.wheel.dx = dx;
  d.wheel.dy = dy;
  d.wheel.mods.ctrl = ctrl;
  return d;
}
// The paths go to the mirror in this data; the page's script leaves them out, and the window is
// given them separately.
EventData drag(double x, std::vector<std::filesystem::path> paths = {}, bool shift = false) {
  EventData d;
  d.drag.client_x = x;
  d.drag.mods.shift = shift;
  d.drag.paths = std::move(paths);
  return d;
}
EventData value(std::string v) {
  EventData d;
  d.value.value = std::move(v);
  return d;
}

// A JSON string is also a valid JavaScript string literal, so quotes in a value cannot end the
// string in the script early.
std::string quoted(const std::string& s) {
  std::string out;
  json::append_quoted(out, s);
  return out;
}

// Gives the modifier fields shared by the init objects of keyboard, wheel, mouse and drag events,
// ready to be placed between the braces.
std::string bools(const Modifiers& m) {
  auto b = [](bool v) { return v ? "true" : "false"; };
  return std::string("shiftKey: ") + b(m.shift) + ", altKey: " + b(m.alt) + ", ctrlKey: " + b(m.ctrl) +
         ", metaKey: " + b(m.meta);
}

// The script that makes the page dispatch the same event the host fires.
std::string dispatch_script(uint32_t id, EventKind kind, const EventData& d) {
  // Collects the JavaScript expression that creates the event. It is evaluated where n is the
  // target node, which the input case relies on.
  std::string make;
  std::string name(event_name(kind));
  auto num = [](double v) { return json::format_f64(v); };
  switch (kind) {
    case EventKind::KeyDown:
      make = "new KeyboardEvent('keydown', {bubbles: true, cancelable: true, key: " + quoted(d.key.key) +
             ", code: " + quoted(d.key.code) + ", " + bools(d.key.mods) + "})";
      break;
    case EventKind::Wheel:
      make = "new WheelEvent('wheel', {bubbles: true, cancelable: true, deltaX: " + num(d.wheel.dx) +
             ", deltaY: " + num(d.wheel.dy) + ", " + bools(d.wheel.mods) + "})";
      break;
    case EventKind::Input:
    case EventKind::Change:
      // The comma expression first sets the element's value and then yields the event, so a
      // handler that reads the element finds the new text. The event is not cancelable.
      make = "(n.value = " + quoted(d.value.value) + ", new Event('" + name + "', {bubbles: true}))";
      break;
    case EventKind::DragEnter:
    case EventKind::DragOver:
    case EventKind::DragLeave:
    case EventKind::Drop:
      // Whether it can be cancelled comes from the runtime's own table, so a dragleave stays
      // unprevented in the page even though its listener asks for prevention.
      make = "new DragEvent('" + name + "', {bubbles: true, cancelable: " +
             (event_cancelable(kind) ? "true" : "false") + ", clientX: " + num(d.drag.client_x) + ", " +
             bools(d.drag.mods) + "})";
      break;
    case EventKind::MediaError:
    // Built without options, so the event neither bubbles nor can be cancelled.
    case EventKind::LoadedMetadata: make = "new Event('" + name + "')"; break;
    default: {
      // Mouse enter and leave must not bubble while clicks do; asking the runtime's table keeps
      // the page's event in line with the mirror's.
      bool bubbles = event_bubbles(kind), cancelable = event_cancelable(kind);
      make = "new MouseEvent('" + name + "', {bubbles: " + (bubbles ? "true" : "false") +
             ", cancelable: " + (cancelable ? "true" : "false") + ", clientX: " + num(d.mouse.client_x) +
             ", clientY: " + num(d.mouse.client_y) + ", buttons: " + std::to_string(d.mouse.buttons) +
             ", button: " + std::to_string(d.mouse.button) + ", " + bools(d.mouse.mods) + "})";
    }
  }
  // dispatchEvent returns false when the default was prevented, hence the negation. A missing node
  // throws, which the test sees as a failed eval instead of as an event that was not prevented.
  return "const n = window.__sv.node(" + std::to_string(id) + "); if (!n) throw new Error('no node');" +
         "return !n.dispatchEvent(" + make + ");";
}

// One entry per line, so a failed comparison shows which entry differs.
std::string joined(const std::vector<std::string>& log) {
  std::string out;
  for (auto& l : log) out += l + "\n";
  return out;
}

struct PageParity : WindowTest {
  // The mirror learns the page's layout: every element's bounding
  // rectangle, from which both measure where the pointer is within a
  // listening element.
  void copy_rects(TestHost& host) {
    // Tries the ids from 1 to 999 and keeps those the mirror knows; an element with a higher id
    // would get no rectangle.
    std::string ids;
    for (uint32_t id = 1; id < 1000; ++id)
      if (host.exists(id)) ids += (ids.empty() ? "" : ",") + std::to_string(id);
    // Depends on both sides numbering their nodes alike. Nodes without a bounding rectangle, such
    // as text, come back as null.
    auto rects = eval("return [" + ids +
                      "].map((id) => { const n = window.__sv.node(id); if (!n || !n.getBoundingClientRect) return "
                      "null; const r = n.getBoundingClientRect(); return [id, r.x, r.y, r.width, r.height]; });");
    ASSERT_TRUE(rects && rects->is_array()) << (rects ? "not a list" : rects.error().text());
    for (const auto& r : rects->as_array()) {
      // The nulls are skipped; the id in front of each rectangle keeps the rest matched to their
      // nodes.
      if (!r.is_array()) continue;
      const auto& v = r.as_array();
      host.set_rect(static_cast<uint32_t>(v[0].as_number().as_double()),
                    Rect{v[1].as_number().as_double(), v[2].as_number().as_double(),
                         v[3].as_number().as_double(), v[4].as_number().as_double()});
    }
  }
};

TEST_F(PageParity, OneTableGivesTheSameResultInTheMirrorAndInThePage) {
  // The steps build on each other, so their order matters. The clicks on "two" and "three" need
  // the list set just before them, "three" is gone after its remove button is clicked, and the
  // flag stays on from the third step until it is turned off near the end.
  const Step steps[] = {
      {"first render", [](PanelState&) {}},
      {"title change", [](PanelState& s) { s.title.set("Renamed & <again>"); }},
      {"flag on (new element, new attribute)", [](PanelState& s) { s.flagged.set(true); }},
      {"reorder rows", [](PanelState& s) { s.items.set({"three", "one", "two"}); }},
      {"insert and drop rows", [](PanelState& s) { s.items.set({"four", "three", "two", "five"}); }},
      {"click a row", nullptr, "li[data-item=two]", EventKind::Click, mouse(12, 0, 70)},
      {"click a remove button: stopped, and the row goes", nullptr, "li[data-item=three] .remove", EventKind::Click,
       mouse(3)},
      {"click the panel itself", nullptr, ".panel", EventKind::Click, mouse(40)},
      {"space is prevented by its rule", nullptr, "h2", EventKind::KeyDown, key(" ", "Space")},
      {"ctrl Z is prevented", nullptr, ".panel", EventKind::KeyDown, key("z", "KeyZ", {false, false, true, false})},
      {"plain Z is not", nullptr, ".panel", EventKind::KeyDown, key("z", "KeyZ")},
      {"shift A is not", nullptr, ".panel", EventKind::KeyDown, key("A", "KeyA", {true, false, false, false})},
      {"escape stops at the panel's rule", nullptr, ".panel", EventKind::KeyDown, key("Escape", "Escape")},
      {"typing sets the value", nullptr, ".field", EventKind::Input, value("typed <text>")},
      {"the value property follows the state", [](PanelState& s) { s.field.set("reset"); }},
      {"wheel with its prevent flag", nullptr, ".zone", EventKind::Wheel, wheel(3, -120, true)},
      {"mouse down with the button held, measured within the zone", nullptr, ".zone-label", EventKind::MouseDown,
       mouse(77, 1, 250)},
      {"mouse enter on the zone", nullptr, ".zone", EventKind::MouseEnter, mouse(30, 0, 240)},
      {"mouse enter does not bubble", nullptr, ".zone-label", EventKind::MouseEnter, mouse(31, 0, 241)},
      {"a context menu prevented by its flag, seen so above", nullptr, ".zone-label", EventKind::ContextMenu,
       mouse(40, 2, 245, 2)},
      {"a context menu that nothing prevents", nullptr, "h2", EventKind::ContextMenu, mouse(20, 2, 10, 2)},
      {"mouse leave does not bubble", nullptr, ".zone", EventKind::MouseLeave, mouse(0)},
      {"a link's click is prevented", nullptr, ".link", EventKind::Click, mouse(5)},
      {"video error", nullptr, ".clip", EventKind::MediaError, {}},
      {"dragenter is prevented by its flag", nullptr, ".drop-label", EventKind::DragEnter, drag(12)},
      {"dragover is prevented by its flag", nullptr, ".drop-label", EventKind::DragOver, drag(14)},
      {"dragleave cannot be prevented", nullptr, ".drop", EventKind::DragLeave, drag(2)},
      {"a drop carries the dragged paths", nullptr, ".drop-label", EventKind::Drop,
       drag(9, {"/media/a b.png", "/media/\u00e9t\u00e9.jpg"}, true)},
      {"the next drop carries none", nullptr, ".drop", EventKind::Drop, drag(4)},
      {"flag off (element and attribute go)", [](PanelState& s) { s.flagged.set(false); }},
      {"empty list", [](PanelState& s) { s.items.set({}); }},
      {"rows come back", [](PanelState& s) { s.items.set({"a", "b"}); }},
  };

  // State and log are kept apart for each side, so an event or change that one side misses cannot
  // be hidden by the other.
  PanelState mirror_state, page_state;
  std::vector<std::string> mirror_log, page_log;
  mirror_state.log = &mirror_log;
  page_state.log = &page_log;

  TestHost host;
  host.mount(component(Panel, mirror_state));
  open();
  // As open can only return from itself on failure, the window is checked before it is used.
  ASSERT_FALSE(HasFatalFailure());
  window->mount(component(Panel, page_state));

  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.change) {
      step.change(mirror_state);
      // Lets the mirror finish its updates, so that its HTML below already shows the change.
      host.settle();
      // The page's signals are changed inside its own runtime, and the window is then woken to
      // take up the change.
      window->runtime().with([&] { step.change(page_state); });
      window->wake();
    } else {
      // Only the mirror looks up the selector; its id is then used in the page too. An id of 0
      // means that nothing matched.
      uint32_t id = host.find(step.selector);
      ASSERT_NE(id, 0u) << "nothing matches " << step.selector;
      // Repeated before each mouse event, because earlier steps may have moved the elements.
      if (is_mouse_event(step.kind)) copy_rects(host);
      auto fired = host.fire(id, step.kind, step.data);
      // The window learns the paths of a drag from GTK, before the page
      // drops; a drop after it is given none, as the runtime took them.
      if (step.kind == EventKind::Drop && !step.data.drag.paths.empty())
        window->runtime().set_dropped_paths(step.data.drag.paths);
      auto page = eval(dispatch_script(id, step.kind, step.data));
      ASSERT_TRUE(page) << page.error().text();
      // A result that is not a boolean counts as not prevented. This and the checks below do not
      // stop the test, so one difference still lets the later steps run.
      EXPECT_EQ(page->is_bool() && page->as_bool(), fired.default_prevented) << "prevented default";
    }
    // Compared after every step, so a difference is reported under the step that caused it.
    std::string page_view = page_html();
    EXPECT_EQ(host.html(), page_view);
    EXPECT_EQ(joined(mirror_log), joined(page_log));
  }
  EXPECT_TRUE(host.errors().empty());
  // Two empty logs would also be equal; this makes sure that handlers did run.
  EXPECT_NE(mirror_log.size(), 0u);
}

}  // namespace
