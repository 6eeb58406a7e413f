/*
 * Mounts small components in a TestHost and checks the HTML they give, the events their handlers
 * receive and the hooks that run when they go. Components that need outside input read signals
 * through global pointers, which a test aims at its own locals and sets back to null at the end;
 * handlers report into global logs, which a test clears before it mounts. After writing a signal a
 * test calls settle before it looks at the tree, while a click can be checked straight away.
 * Signals are declared before the host so that they outlive the components reading them.
 */
#include "ui/test_host.h"

#include <gtest/gtest.h>

#include "core/json_writer.h"

namespace {

using namespace ui;
namespace json = sonivera::json;

// The component of the README, as a newcomer would write it.
struct CounterProps {
  std::string label;
  // Props are compared between renders, which lets a component with equal props be left as it is;
  // NodesAsPropertiesCompareByStructure below relies on this.
  bool operator==(const CounterProps&) const = default;
};

Node Counter(const CounterProps& p) {
  // The handler captures a copy of this handle, yet its set changes what the next render reads, so
  // copies share one value. The handler uses peek because it needs the number outside a render;
  // the render uses read, which ties the component to later changes.
  auto clicks = use_signal(0);
  return button()
      .cls("counter")
      .on_click([clicks](const MouseEvent&) { clicks.set(clicks.peek() + 1); })
      .children(p.label + ": " + std::to_string(clicks.read()));
}

TEST(TestHost, ClicksRenderAgain) {
  TestHost host;
  host.mount(component(Counter, CounterProps{"Takes"}));
  EXPECT_EQ(host.html(), "<button class=\"counter\">Takes: 0</button>");
  host.click(host.find("button.counter"));
  host.click(host.find("button.counter"));
  EXPECT_EQ(host.text(host.find(".counter")), "Takes: 2");
}

// The same p.row appears inside and outside the section, so selectors with an ancestor give other
// results than those without one.
Node Page() {
  return div()
      .id("main")
      .cls("app wide")
      .children(el("section").attr("data-kind", "list").children(el("p").cls("row").children("first"),
                                                                   el("p").cls("row odd").children("second")),
                el("p").cls("row").children("outside"), input().attr("type", "text").prop("value", "v"));
}

TEST(TestHost, SelectorsFindNodesInDocumentOrder) {
  TestHost host;
  host.mount(component(Page));
  struct Case {
    const char* selector;
    std::vector<std::string> texts;
  };
  // Texts are listed in document order, and an empty list means no match. An element's text joins
  // that of its descendants, so the section itself gives "firstsecond".
  const Case cases[] = {
      {"p", {"first", "second", "outside"}},
      {".row", {"first", "second", "outside"}},
      {"p.row.odd", {"second"}},
      {"section p", {"first", "second"}},
      {"#main section .row", {"first", "second"}},
      {"[data-kind=list] p", {"first", "second"}},
      {"[data-kind=\"list\"]", {"firstsecond"}},
      {"div.wide > p", {}},  // combinators other than descendants are not supported
      {"span", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (uint32_t id : host.find_all(c.selector)) got.push_back(host.text(id));
    EXPECT_EQ(got, c.texts) << c.selector;
  }
  uint32_t field = host.find("input");
  EXPECT_EQ(host.attr(field, "type"), "text");
  // The property is written as JSON, which is why the expected string holds its own quotes.
  EXPECT_EQ(json::write(*host.prop(field, "value")), "\"v\"");
  EXPECT_EQ(host.html(field), "<input type=\"text\">") << "properties are not attributes";
}

// ---- Updates in place: text, attributes, listeners ------------------------------------------

Signal<int>* g_phase = nullptr;
std::vector<std::string> g_log;

// Each phase takes away or swaps something the one before had: phase 1 loses the title and gets
// another click handler, and phase 2 has no handler and puts a span where the text was.
Node Morphing() {
  int phase = g_phase->read();
  auto node = div().attr("data-phase", std::to_string(phase));
  // The node is moved into the builder chain and the result assigned back, so the attributes set
  // so far are kept.
  if (phase == 0) node = std::move(node).attr("title", "first").on_click([](const MouseEvent&) { g_log.push_back("click"); });
  if (phase == 1) node = std::move(node).on_click([](const MouseEvent&) { g_log.push_back("stopped"); }, {true, false});
  return std::move(node).children(phase == 2 ? Node(span().children("element")) : text("phase " + std::to_string(phase)));
}

TEST(TestHost, AttributesTextAndListenersFollowTheRender) {
  Signal<int> phase(0);
  g_phase = &phase;
  g_log.clear();
  TestHost host;
  host.mount(component(Morphing));
  uint32_t div_id = host.find("div");
  EXPECT_EQ(host.html(), "<div data-phase=\"0\" title=\"first\">phase 0</div>");
  host.click(div_id);
  phase.set(1);
  host.settle();
  EXPECT_EQ(host.html(), "<div data-phase=\"1\">phase 1</div>");
  EXPECT_EQ(host.find("div"), div_id) << "the element is patched, not replaced";
  host.click(div_id);
  phase.set(2);
  host.settle();
  EXPECT_EQ(host.html(), "<div data-phase=\"2\"><span>element</span></div>");
  EXPECT_FALSE(host.listens(div_id, EventKind::Click));
  EXPECT_EQ(host.click(div_id).delivered, 0);
  // One entry for each of the first two clicks: the handler of phase 1 took the place of the first
  // one. Had it been added beside it, the second click would have logged "click" again.
  EXPECT_EQ(g_log, (std::vector<std::string>{"click", "stopped"}));
  EXPECT_TRUE(host.errors().empty());
  g_phase = nullptr;
}

// ---- Events of every kind reach their typed handlers --------------------------------------------

std::vector<std::string> g_events;

// The outer div listens for mouseleave and input only to show which events bubble. A leave on the
// layer must not log "outer-leave", while input on the field logs at the field first and then at
// the div.
Node Everything() {
  auto log = [](std::string s) { g_events.push_back(std::move(s)); };
  return div()
      .cls("outer")
      .on_mouseleave([log](const MouseEvent&) { log("outer-leave"); })
      .on_input([log](const ValueEvent& e) { log("outer-input:" + e.value); })
      .children(
          div()
              .cls("layer")
              .on_mousedown([log](const MouseEvent& e) {
                // The cast to int keeps the log short, since std::to_string would write the double
                // 200 as "200.000000".
                log("down:" + std::to_string(static_cast<int>(e.client_x)) + ":" + (e.primary_held() ? "held" : "free"));
              })
              .on_mousemove([log](const MouseEvent& e) { log("move:" + std::to_string(e.buttons)); })
              .on_mouseup([log](const MouseEvent&) { log("up"); })
              .on_mouseleave([log](const MouseEvent&) { log("leave"); })
              .on_dblclick([log](const MouseEvent&) { log("dblclick"); })
              .on_wheel([log](const WheelEvent& e) {
                log("wheel:" + std::to_string(static_cast<int>(e.dx)) + ":" + std::to_string(static_cast<int>(e.dy)) +
                    (e.mods.command() ? ":cmd" : ""));
              })
              .on_resize([log] { log("resize"); }),
          input()
              .on_input([log](const ValueEvent& e) { log("input:" + e.value); })
              .on_change([log](const ValueEvent& e) { log("change:" + e.value); })
              .on_blur([log] { log("blur"); }),
          video().on_loadedmetadata([log] { log("loaded"); }).on_error([log] { log("error"); }));
}

TEST(TestHost, EveryEventKindReachesItsHandler) {
  g_events.clear();
  TestHost host;
  host.mount(component(Everything));
  uint32_t layer = host.find(".layer"), field = host.find("input"), clip = host.find("video");
  // The first number arrives as client_x and the third as buttons, as "down:200:held" and "move:1"
  // show; the release passes 0 buttons.
  host.mouse(layer, EventKind::MouseDown, {200, 0, 1, 0, {}, false});
  host.mouse(layer, EventKind::MouseMove, {210, 0, 1, 0, {}, false});
  host.mouse(layer, EventKind::MouseUp, {210, 0, 0, 0, {}, false});
  host.mouse(layer, EventKind::MouseLeave, {});
  host.mouse(layer, EventKind::DblClick, {});
  // Gives dx -4 and dy 120. The one modifier set to true makes mods.command() hold, which adds
  // ":cmd" to the entry.
  host.wheel(layer, {-4, 120, 0, 0, {false, false, false, true}, false});
  host.fire(layer, EventKind::Resize);
  host.type_text(field, "abc");
  // type_text fires an input event unless told otherwise, so this call logs "change:abcd" and no
  // second input. It also updates the value property, which is read back at the end.
  host.type_text(field, "abcd", EventKind::Change);
  host.fire(field, EventKind::Blur);
  host.fire(clip, EventKind::LoadedMetadata);
  host.fire(clip, EventKind::MediaError);
  EXPECT_EQ(g_events, (std::vector<std::string>{"down:200:held", "move:1", "up", "leave", "dblclick", "wheel:-4:120:cmd",
                                                "resize", "input:abc", "outer-input:abc", "change:abcd", "blur",
                                                "loaded", "error"}))
      << "mouse leave, blur and media events do not bubble; input does";
  EXPECT_EQ(json::write(*host.prop(field, "value")), "\"abcd\"");
}

// ---- Drops carry the dragged files' paths, once ----------------------------------------------------

Node DropZones() {
  // Writes who heard the event, whether its default was prevented, and then each path. An event
  // without paths ends after the second part, as in "inner-drop:prevented".
  auto log = [](std::string who, const DragEvent& e) {
    std::string line = who + ":" + (e.default_prevented ? "prevented" : "free");
    for (const auto& p : e.paths) line += ":" + p.string();
    g_events.push_back(line);
  };
  // The inner handlers pass ListenFlags{false, true}, and their own entries already say
  // "prevented", so the flag takes effect before the handler runs. The outer drop handler has no
  // flags and reports what the inner one left: "prevented" after bubbling, "free" when the drop
  // lands on the outer div itself.
  return div()
      .cls("outer")
      .on_drop([log](const DragEvent& e) { log("outer-drop", e); })
      .on_dragleave([log](const DragEvent& e) { log("outer-leave", e); }, ListenFlags{false, true})
      .children(div()
                    .cls("inner")
                    .on_dragover([log](const DragEvent& e) { log("over", e); }, ListenFlags{false, true})
                    .on_drop([log](const DragEvent& e) { log("inner-drop", e); }, ListenFlags{false, true}));
}

TEST(TestHost, ADropGivesItsPathsToEveryListenerItReachesAndALaterDropNone) {
  g_events.clear();
  TestHost host;
  host.mount(component(DropZones));
  const uint32_t inner = host.find(".inner");
  EXPECT_TRUE(host.drag(inner, EventKind::DragOver).default_prevented);
  EXPECT_FALSE(host.drag(inner, EventKind::DragLeave).default_prevented) << "dragleave cannot be cancelled";
  EXPECT_TRUE(host.drop(inner, {"/a/one.png", "/b/two words.jpg"}).default_prevented);
  // An empty drop straight after one with two paths: paths kept from the earlier drop would show
  // up in these entries.
  host.drop(inner, {});
  // Dropped on the outer div, the event does not go down to the inner one, so a single listener
  // gets it.
  EXPECT_EQ(host.drop(host.find(".outer"), {"/c.wav"}).delivered, 1);
  EXPECT_EQ(g_events, (std::vector<std::string>{"over:prevented", "outer-leave:free",
                                                "inner-drop:prevented:/a/one.png:/b/two words.jpg",
                                                "outer-drop:prevented:/a/one.png:/b/two words.jpg",
                                                "inner-drop:prevented", "outer-drop:prevented", "outer-drop:free:/c.wav"}));
}

// ---- A file input's change carries the chosen files' paths, once ------------------------------------

Node FileInputs() {
  // Logs the value first and the paths after it. For a file input the value is only the first
  // file's name behind "C:\fakepath\", as in browsers, so the full list has to come from the
  // paths.
  auto log = [](std::string who, const ValueEvent& e) {
    std::string line = who + ":" + e.value;
    for (const auto& p : e.paths) line += ":" + p.string();
    g_events.push_back(line);
  };
  return div()
      .cls("form")
      .on_change([log](const ValueEvent& e) { log("form", e); })
      .children(input().attr("type", "file").on_change([log](const ValueEvent& e) { log("file", e); }),
                el("select").on_change([log](const ValueEvent& e) { log("select", e); }));
}

TEST(TestHost, ChosenFilesReachEveryListenerOfTheirChangeAndNoOtherChange) {
  g_events.clear();
  TestHost host;
  host.mount(component(FileInputs));
  const uint32_t file = host.find("input");
  host.choose_files(file, {"/a/one.wav", "/b/two words.mp3"});
  // A change from another element right after the choice must carry no paths, neither at the
  // select nor at the form.
  host.type_text(host.find("select"), "x", EventKind::Change);
  // Choosing nothing still fires a change, with an empty value and no paths, hence "file:" and
  // "form:".
  host.choose_files(file, {});
  EXPECT_EQ(g_events, (std::vector<std::string>{"file:C:\\fakepath\\one.wav:/a/one.wav:/b/two words.mp3",
                                                "form:C:\\fakepath\\one.wav:/a/one.wav:/b/two words.mp3",
                                                "select:x", "form:x", "file:", "form:"}));
}

// ---- Focus moves and tells the element that loses it ----------------------------------------------

Task<void> focus_it(Element e) { (void)co_await e.focus(); }

Signal<int>* g_target = nullptr;

// Both fields ask for focus when mounted. The handlers are plain functions that cannot await, so
// each spawns focus_it as a task. Field a gets the focus first and b takes it over, which leaves
// one "blur:a" in the log.
Node Two() {
  int target = g_target->read();
  auto field = [](const char* name) {
    // Captures the pointer and not a copy of the text, so names must outlive the handler; the
    // callers pass string literals.
    return input().cls(name).on_blur([name] { g_events.push_back(std::string("blur:") + name); });
  };
  return div().children(field("a").on_mounted([target](Element e) {
                          if (target == 0) spawn(focus_it(e));
                        }),
                        field("b").on_mounted([](Element e) { spawn(focus_it(e)); }));
}

TEST(TestHost, FocusMovesAndBlursThePreviousElement) {
  Signal<int> target(0);
  g_target = &target;
  g_events.clear();
  TestHost host;
  host.mount(component(Two));
  EXPECT_EQ(host.focused(), host.find(".b"));
  EXPECT_EQ(g_events, (std::vector<std::string>{"blur:a"}));
  g_target = nullptr;
}

// ---- Drops run when a component goes ------------------------------------------------------------------

std::vector<std::string> g_dropped;

Node Dropping() {
  use_drop([] { g_dropped.push_back("dropped"); });
  return span();
}

Signal<bool>* g_keep = nullptr;
// With no child to show, the optional is empty and the div renders bare. That is what unmounts
// Dropping when the signal turns false.
Node DropHolder() { return div().children(g_keep->read() ? std::optional<Node>(component(Dropping)) : std::nullopt); }

TEST(TestHost, DropHooksRunOnceOnUnmount) {
  Signal<bool> keep(true);
  g_keep = &keep;
  g_dropped.clear();
  TestHost host;
  host.mount(component(DropHolder));
  // Writes the value the signal already has, which must not unmount the child. The second
  // set(false) below checks in the same way that the hook does not run again once the child is
  // gone.
  keep.set(true);
  host.settle();
  EXPECT_TRUE(g_dropped.empty());
  keep.set(false);
  host.settle();
  keep.set(false);
  host.settle();
  EXPECT_EQ(g_dropped, (std::vector<std::string>{"dropped"}));
  EXPECT_EQ(host.html(), "<div></div>");
  g_keep = nullptr;
}

TEST(TestHostDeath, HooksOutsideARenderAreAFaultWithAMessage) {
  // The host is built inside the statement because a death test runs it in a child process, and
  // the text after it is matched against what that process writes to stderr.
  EXPECT_DEATH(
      {
        TestHost host;
        (void)use_signal(1);
      },
      "outside a component's render");
}

}  // namespace

namespace {

using namespace ui;

// A window component that takes its content as a property.
struct FrameProps {
  // The defaulted comparison below includes this node, so whole subtrees are compared when the
  // owner renders again.
  Node content;
  std::string title;
  bool operator==(const FrameProps&) const = default;
};

// Counts calls of Frame, since the HTML alone cannot tell a skipped render from one that gave the
// same result.
int g_frame_renders = 0;
Node Frame(const FrameProps& p) {
  ++g_frame_renders;
  return el("section").title(p.title).children(p.content);
}

Signal<int>* g_outer = nullptr;
Signal<std::string>* g_inner_text = nullptr;

// Reads the outer signal only to be rendered again when it changes; the value is not used. Such a
// render builds new props that equal the old ones, whereas a new inner text changes the content
// node.
Node FrameOwner() {
  (void)g_outer->read();
  return component(Frame, FrameProps{el("p").cls("body").children(g_inner_text->read()), "Settings"});
}

TEST(Props, NodesAsPropertiesCompareByStructure) {
  Signal<int> outer(0);
  Signal<std::string> inner(std::string("a"));
  g_outer = &outer;
  g_inner_text = &inner;
  g_frame_renders = 0;
  TestHost host;
  host.mount(component(FrameOwner));
  // The owner renders again and Frame does not. The inner change below then brings the count to 2,
  // so the first skip came from equal props and not from a frame that never updates.
  outer.set(1);
  host.settle();
  EXPECT_EQ(g_frame_renders, 1) << "the same content does not render the frame again";
  inner.set("b");
  host.settle();
  EXPECT_EQ(g_frame_renders, 2);
  EXPECT_EQ(host.html(), "<section title=\"Settings\"><p class=\"body\">b</p></section>");
  g_outer = nullptr;
  g_inner_text = nullptr;
}

}  // namespace
