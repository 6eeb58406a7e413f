/*
 * Drives the ui runtime through a TestHost: a test mounts a component, changes signals or fires
 * events, and compares the html, messages, scripts or logs that come of it. Components are plain
 * functions, so the signals they read and the logs they write sit in file-scope g_ variables. A
 * test points these at its own locals before it mounts, since the first render already reads them.
 * A changed signal shows in the html after host.settle(), while a memo is up to date on its next
 * peek(). Render and message counts show what was left undone, which the html alone cannot.
 */
#include "ui/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "ui/test_host.h"

namespace {

using namespace ui;
namespace json = sonivera::json;

// ---- Keyed lists ------------------------------------------------------------------

struct ItemProps {
  std::string label;
  bool operator==(const ItemProps&) const = default;
};

// An item with local state: a click counter shown next to its label.
Node Item(const ItemProps& p) {
  // The counter belongs to the component instance, not to the list, so the number tells a kept
  // instance ("a:1") from a newly made one ("a:0").
  auto clicks = use_signal(0);
  // The read() in the children subscribes the item to its counter, so a click renders it again.
  // The handler needs the number only for the sum and uses peek(). Its captured copy of the signal
  // is a handle to the same value.
  return el("li")
      .attr("data-label", p.label)
      .on_click([clicks](const MouseEvent&) mutable { clicks.set(clicks.peek() + 1); })
      .children(p.label + ":" + std::to_string(clicks.read()));
}

Signal<std::vector<std::string>>* g_keys = nullptr;

// The read() subscribes the list, so setting the keys renders it again. One string is both key and
// label, so the html tells which key each item has.
Node KeyedList() {
  std::vector<Node> items;
  for (auto& k : g_keys->read()) items.push_back(component(Item, ItemProps{k}).key(k));
  return el("ul").children(std::move(items));
}

// The signal is declared before the host and so destroyed after it: mounted components never
// outlive what they read. g_keys is null from TearDown on, so the list must not render between
// that and the host's end.
struct KeyedFixture : ::testing::Test {
  Signal<std::vector<std::string>> keys{std::vector<std::string>{"a", "b", "c"}};
  TestHost host;
  void SetUp() override {
    g_keys = &keys;
    host.mount(component(KeyedList));
  }
  void TearDown() override { g_keys = nullptr; }
  // The label goes into the selector unquoted, so it has to be a plain word.
  uint32_t item(const std::string& label) { return host.find("li[data-label=" + label + "]"); }
};

// The clicks give a, b and c the different counts 1, 0 and 2, so state that went to the wrong item
// would show in the html.
TEST_F(KeyedFixture, ReorderKeepsEachChildsStateAndElement) {
  host.click(item("a"));
  host.click(item("c"));
  host.click(item("c"));
  uint32_t c_before = item("c");
  keys.set({"c", "a", "b"});
  host.settle();
  EXPECT_EQ(host.html(),
            "<ul><li data-label=\"c\">c:2</li><li data-label=\"a\">a:1</li><li data-label=\"b\">b:0</li></ul>");
  EXPECT_EQ(item("c"), c_before) << "a reorder moves the element rather than making a new one";
  EXPECT_TRUE(host.errors().empty());
}

// From a, b, c to b, d: b keeps its one click although it moves from second place to first, and d
// starts at 0.
TEST_F(KeyedFixture, NewKeyMountsFreshAndRemovedKeyGoes) {
  host.click(item("b"));
  keys.set({"b", "d"});
  host.settle();
  EXPECT_EQ(host.html(), "<ul><li data-label=\"b\">b:1</li><li data-label=\"d\">d:0</li></ul>");
  // The same label under a new key starts afresh.
  keys.set({"d", "a"});
  host.settle();
  EXPECT_EQ(host.html(), "<ul><li data-label=\"d\">d:0</li><li data-label=\"a\">a:0</li></ul>");
}

TEST_F(KeyedFixture, ReversalAndInsertionInTheMiddleKeepOrder) {
  struct Case {
    std::vector<std::string> keys;
  };
  // All cases run in one host, so each list is patched from the one before: a reversal, new items
  // between kept ones, removals, an empty list, and a fill from empty. Nothing is clicked, so the
  // counts stay 0 and only the order is tested.
  const Case cases[] = {{{"c", "b", "a"}}, {{"c", "x", "b", "y", "a"}}, {{"y", "a"}}, {{}}, {{"q", "r", "s"}}};
  for (const auto& c : cases) {
    keys.set(c.keys);
    host.settle();
    std::string want = "<ul>";
    for (auto& k : c.keys) want += "<li data-label=\"" + k + "\">" + k + ":0</li>";
    want += "</ul>";
    EXPECT_EQ(host.html(), want);
  }
  EXPECT_TRUE(host.errors().empty());
}

// The clicked instance goes to the first "a", and the other two start at 0. When one "a" remains,
// it is that first one, still at 1.
TEST_F(KeyedFixture, DuplicateKeysRenderEveryChildWithoutFault) {
  host.click(item("a"));
  keys.set({"a", "a", "b", "a"});
  host.settle();
  EXPECT_EQ(host.find_all("li").size(), 4u);
  EXPECT_EQ(host.text(host.find("ul")), "a:1a:0b:0a:0");
  keys.set({"b", "a"});
  host.settle();
  EXPECT_EQ(host.text(host.find("ul")), "b:0a:1");
  EXPECT_TRUE(host.errors().empty());
}

// ---- Memos, props and what re-renders ---------------------------------------------------

int g_renders = 0;
Signal<int>* g_count = nullptr;

// The count is read inside the memo, so the view depends on the memo alone. A direct read here
// would render it at every change of the count.
Node ParityView() {
  ++g_renders;
  auto parity = use_memo([] { return g_count->read() % 2 == 0 ? std::string("even") : std::string("odd"); });
  return span().children(parity.read());
}

TEST(Memo, UnchangedValueRendersNothing) {
  Signal<int> count(2);
  g_count = &count;
  g_renders = 0;
  TestHost host;
  host.mount(component(ParityView));
  ASSERT_EQ(host.html(), "<span>even</span>");
  // From 2 to 4 the memo stays "even", so neither the render count nor the number of messages may
  // grow. From 4 to 5 it turns "odd" and the view renders a second time.
  size_t messages = host.messages().size();
  count.set(4);
  host.settle();
  EXPECT_EQ(g_renders, 1);
  EXPECT_EQ(host.messages().size(), messages) << "no patch for an unchanged memo";
  count.set(5);
  host.settle();
  EXPECT_EQ(g_renders, 2);
  EXPECT_EQ(host.html(), "<span>odd</span>");
  g_count = nullptr;
}

// label reads positive, which reads n. From 1 to 7 positive stays true, so label does not run
// again; at -1 it turns false and label runs a second time.
TEST(Memo, ChainedMemosRecomputeOnlyWhenTheirSourceChanged) {
  Signal<int> n(1);
  int outer_runs = 0;
  TestHost host;  // provides the runtime that memos wait in
  Memo<bool> positive([n] { return n.read() > 0; });
  Memo<std::string> label([&outer_runs, positive] {
    ++outer_runs;
    return std::string(positive.read() ? "plus" : "minus");
  });
  EXPECT_EQ(label.peek(), "plus");
  n.set(7);
  host.settle();
  EXPECT_EQ(label.peek(), "plus");
  EXPECT_EQ(outer_runs, 1);
  n.set(-1);
  // No settle() stands between the set and this peek: the read itself brings both memos up to
  // date.
  EXPECT_EQ(label.peek(), "minus") << "a read of a stale memo is up to date";
  EXPECT_EQ(outer_runs, 2);
}

struct ChildProps {
  int value = 0;
  Callback<> on_hit;
  // The defaulted comparison takes in on_hit as well, so equal properties require that callbacks
  // made afresh in each parent render compare equal.
  bool operator==(const ChildProps&) const = default;
};

int g_child_renders = 0;
Node Child(const ChildProps& p) {
  ++g_child_renders;
  // The callback is copied into the handler, which runs long after the render that was given p has
  // returned.
  return button().on_click([cb = p.on_hit](const MouseEvent&) { cb(); }).children(std::to_string(p.value));
}

Signal<int>* g_parent_tick = nullptr;
Signal<int>* g_child_value = nullptr;
int g_hits = 0;

// Reads both signals, so a change of either renders the parent, but the tick reaches only its own
// attribute and the value only the child.
Node Parent() {
  int tick = g_parent_tick->read();
  return div()
      .attr("data-tick", std::to_string(tick))
      .children(component(Child, ChildProps{g_child_value->read(), [] { ++g_hits; }}));
}

TEST(Props, EqualPropertiesSkipTheChild) {
  Signal<int> tick(0), value(1);
  g_parent_tick = &tick;
  g_child_value = &value;
  g_child_renders = 0;
  g_hits = 0;
  TestHost host;
  host.mount(component(Parent));
  EXPECT_EQ(g_child_renders, 1);
  tick.set(1);
  host.settle();
  EXPECT_EQ(g_child_renders, 1) << "a fresh callback alone does not render the child";
  EXPECT_EQ(host.attr(host.find("div"), "data-tick"), "1");
  value.set(2);
  host.settle();
  EXPECT_EQ(g_child_renders, 2);
  EXPECT_EQ(host.text(host.find("button")), "2");
  // The child was skipped once, and its button must still reach a working callback.
  host.click(host.find("button"));
  EXPECT_EQ(g_hits, 1);
}

// Reads in a handler do not subscribe; reads in the render do.
Signal<int>* g_seen = nullptr;
int g_plain_renders = 0;
Node HandlerReader() {
  ++g_plain_renders;
  return button().on_click([](const MouseEvent&) { (void)g_seen->read(); });
}

TEST(Signals, ReadsInHandlersDoNotSubscribe) {
  Signal<int> seen(0);
  g_seen = &seen;
  g_plain_renders = 0;
  TestHost host;
  host.mount(component(HandlerReader));
  // The click comes before the set, so that the handler has already read the signal when it
  // changes.
  host.click(host.find("button"));
  seen.set(1);
  host.settle();
  EXPECT_EQ(g_plain_renders, 1);
}

// The memo runs three times: when it is made, at the peek after take() has emptied the slot, and
// at the peek after update() has filled it again. The content is move-only, so it is taken out or
// changed in place, never copied.
TEST(Signals, TakeMovesContentOutAndNotifies) {
  Signal<std::unique_ptr<int>> slot(std::make_unique<int>(5));
  int notified = 0;
  TestHost host;
  Memo<bool> has([&notified, slot] {
    ++notified;
    return slot.read() != nullptr;
  });
  auto taken = slot.take();
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, 5);
  EXPECT_FALSE(has.peek());
  slot.update([](std::unique_ptr<int>& p) { p = std::make_unique<int>(6); });
  EXPECT_TRUE(has.peek());
  EXPECT_EQ(notified, 3);
}

// ---- Effects and the order of messages -------------------------------------------------

Signal<int>* g_effect_source = nullptr;
std::vector<int> g_effect_runs;

Node EffectView() {
  int v = g_effect_source->read();
  // The effect reads the source itself and runs after the render, so its script comes behind the
  // one the render asked for.
  use_effect([] {
    int now = g_effect_source->read();
    g_effect_runs.push_back(now);
    run_script("window.seen = " + std::to_string(now) + ";");
  });
  if (v == 0) run_script("window.rendered = true;");
  return div().id("value").children(std::to_string(v));
}

// The text must be a JSON object with a string member "t"; neither the parse nor the lookup is
// checked.
std::string message_type(const std::string& text) {
  auto v = json::parse(text);
  return v->find("t")->as_string();
}

TEST(Effects, PatchesReachThePageBeforeTheScriptsOfTheSameFlush) {
  Signal<int> source(0);
  g_effect_source = &source;
  g_effect_runs.clear();
  TestHost host;
  host.mount(component(EffectView));
  ASSERT_GE(host.messages().size(), 3u);
  EXPECT_EQ(message_type(host.messages()[0]), "patch");
  EXPECT_EQ(host.scripts(), (std::vector<std::string>{"window.rendered = true;", "window.seen = 0;"}));
  size_t before = host.messages().size();
  source.set(1);
  host.settle();
  // With v at 1 the render sends no script of its own, which leaves one patch and the effect's one
  // eval.
  ASSERT_EQ(host.messages().size(), before + 2);
  EXPECT_EQ(message_type(host.messages()[before]), "patch");
  EXPECT_EQ(message_type(host.messages()[before + 1]), "eval");
  EXPECT_EQ(g_effect_runs, (std::vector<int>{0, 1}));
  g_effect_source = nullptr;
}

// ---- Events: flags and key rules ------------------------------------------------------------

std::vector<std::string> g_heard;

struct NestProps {
  bool stop = false;
  bool operator==(const NestProps&) const = default;
};

// The inner handler runs first and the click then goes on to the outer one, unless the stop flag
// holds it at the button.
Node Nest(const NestProps& p) {
  return div()
      .cls("outer")
      .on_click([](const MouseEvent&) { g_heard.push_back("outer"); })
      .children(button()
                    .cls("inner")
                    .on_click([](const MouseEvent&) { g_heard.push_back("inner"); }, ListenFlags{p.stop, false}));
}

TEST(Events, StopFlagShieldsTheAncestorsHandler) {
  for (bool stop : {false, true}) {
    g_heard.clear();
    TestHost host;
    host.mount(component(Nest, NestProps{stop}));
    host.click(host.find(".inner"));
    if (stop)
      EXPECT_EQ(g_heard, (std::vector<std::string>{"inner"}));
    else
      EXPECT_EQ(g_heard, (std::vector<std::string>{"inner", "outer"}));
  }
}

std::vector<KeyEvent> g_keys_heard;

Node Shortcuts() {
  // Space is prevented whatever modifiers are held, KeyZ only with ctrl or meta. The rules decide
  // about prevention alone and do not filter what the handler gets.
  std::vector<KeyRule> rules = {
      {{"Space"}, {}, Need::Any, Need::Any, Need::Any, true, false},
      {{"KeyZ"}, {}, Need::Held, Need::Any, Need::Any, true, false},
  };
  return div().attr("tabindex", "0").on_keydown([](const KeyEvent& e) { g_keys_heard.push_back(e); }, rules);
}

TEST(Events, ShortcutRulesPreventOnlyTheKeysTheyName) {
  struct Case {
    const char* name;
    KeyEvent key;
    bool prevented;
  };
  const Case cases[] = {
      {"space", {" ", "Space", {}, false, false}, true},
      {"space with shift", {" ", "Space", {true, false, false, false}, false, false}, true},
      {"unhandled Q", {"q", "KeyQ", {}, false, false}, false},
      {"plain Z", {"z", "KeyZ", {}, false, false}, false},
      {"ctrl Z", {"z", "KeyZ", {false, false, true, false}, false, false}, true},
      {"meta Z", {"z", "KeyZ", {false, false, false, true}, false, false}, true},
  };
  for (const auto& c : cases) {
    g_keys_heard.clear();
    TestHost host;
    host.mount(component(Shortcuts));
    auto fired = host.key(host.find("div"), c.key);
    EXPECT_EQ(fired.default_prevented, c.prevented) << c.name;
    ASSERT_EQ(g_keys_heard.size(), 1u) << c.name << ": every key reaches the handler";
    EXPECT_EQ(g_keys_heard[0].code, c.key.code) << c.name;
    EXPECT_EQ(g_keys_heard[0].mods, c.key.mods) << c.name;
    // Each case is sent with its flags false, so a true here was set by a rule before the handler
    // ran.
    EXPECT_EQ(g_keys_heard[0].default_prevented, c.prevented) << c.name;
  }
}

// ---- Contexts, local state across re-renders, placeholders ----------------------------------

struct Theme {
  std::string name;
};

Node ThemeReader() { return span().children(use_context<Theme>().name); }

Node InnerProvider() {
  provide_context(Theme{"inner"});
  return component(ThemeReader);
}

// Provides the same type as InnerProvider one level up. The first reader shows that the inner
// value does not leak to a sibling, the second that it hides the outer one.
Node OuterProvider() {
  provide_context(Theme{"outer"});
  return div().children(component(ThemeReader), component(InnerProvider));
}

TEST(Contexts, TheNearestProviderOfTheTypeWins) {
  TestHost host;
  host.mount(component(OuterProvider));
  EXPECT_EQ(host.html(), "<div><span>outer</span><span>inner</span></div>");
}

Signal<bool>* g_show_banner = nullptr;

Node WithBanner() {
  bool show = g_show_banner->read();
  // A hidden banner is passed as an empty optional rather than left out, so the item stays the
  // second child and keeps its count.
  return div().children(show ? std::optional<Node>(el("p").children("banner")) : std::nullopt,
                        component(Item, ItemProps{"kept"}));
}

TEST(Placeholders, AConditionalChildKeepsItsSiblingsState) {
  Signal<bool> show(false);
  g_show_banner = &show;
  TestHost host;
  host.mount(component(WithBanner));
  host.click(host.find("li"));
  show.set(true);
  host.settle();
  EXPECT_EQ(host.html(), "<div><p>banner</p><li data-label=\"kept\">kept:1</li></div>");
  show.set(false);
  host.settle();
  EXPECT_EQ(host.html(), "<div><li data-label=\"kept\">kept:1</li></div>");
  g_show_banner = nullptr;
}

// ---- User text stays text --------------------------------------------------------------------

Node Unsafe() {
  // The text ends in a ready-made entity, so it must come out as "&amp;amp;": left as "&amp;" it
  // would read as a bare ampersand.
  std::string evil = "<img src=x onerror=\"alert(1)\">&amp;";
  return div()
      .attr("title", evil)
      .attr("onclick", "alert(2)")
      .prop("innerHTML", "<b>bold</b>")
      .children(evil);
}

TEST(Safety, AddressesThatRunScriptAreRefused) {
  struct Case { std::string_view name, value; bool allowed; };
  // Names count in any letter case, and blanks before or a line break within the scheme do not
  // hide it. A scheme's name later in an address is harmless text, and data: is judged by its
  // media type.
  const Case cases[] = {
      {"href", "https://example.org/a?b=javascript:", true},
      {"href", "#top", true},
      {"href", "javascript:alert(1)", false},
      {"HREF", " \tJaVa\nScRiPt:alert(1)", false},
      {"src", "vbscript:x", false},
      {"src", "data:text/html,<script>alert(1)</script>", false},
      {"src", "data: Text/HTML;base64,PHNjcmlwdD4=", false},
      {"src", "data:image/png;base64,iVBORw0KGgo=", true},
      {"action", "javascript:void(0)", false},
      {"srcdoc", "<b>x</b>", false},
      {"onClick", "x", false},
      {"title", "javascript:alert(1)", true},  // only text here
      {"data-url", "javascript:alert(1)", true},
  };
  for (const auto& c : cases) EXPECT_EQ(allowed_attribute(c.name, c.value), c.allowed) << c.name << "=" << c.value;

  TestHost host;
  // The plus turns the lambda into a plain function pointer, the form in which the other
  // components are passed.
  host.mount(component(+[] {
    return el("a").attr("href", " javascript:alert(1)").attr("title", "t").children(std::string("x"));
  }));
  EXPECT_EQ(host.html(), "<a title=\"t\">x</a>");
  EXPECT_TRUE(host.errors().empty()) << "refused before it was sent";
}

TEST(Safety, UserTextReachesThePageOnlyAsTextAndAttributeValues) {
  TestHost host;
  host.mount(component(Unsafe));
  EXPECT_EQ(host.html(),
            "<div title=\"&lt;img src=x onerror=&quot;alert(1)&quot;&gt;&amp;amp;\">"
            "&lt;img src=x onerror=\"alert(1)\"&gt;&amp;amp;</div>");
  EXPECT_TRUE(host.scripts().empty());
  EXPECT_TRUE(host.errors().empty()) << "refused before it was sent";
}

// ---- Element handles ---------------------------------------------------------------------------

Signal<std::optional<Rect>>* g_rect = nullptr;
Signal<std::string>* g_focus_result = nullptr;

// The element is taken by value, so it lives in the coroutine's frame across both awaits, after
// the mount handler has returned.
Task<void> measure(Element e) {
  auto rect = co_await e.client_rect();
  if (rect) g_rect->set(*rect);
  auto focused = co_await e.focus();
  g_focus_result->set(focused ? "ok" : focused.error().text());
}

Node Measured() {
  return div().cls("layer").on_mounted([](Element e) { spawn(measure(e)); });
}

TEST(Elements, MountedElementAnswersRectangleAndFocus) {
  Signal<std::optional<Rect>> rect;
  Signal<std::string> focus_result;
  g_rect = &rect;
  g_focus_result = &focus_result;
  TestHost host;
  // The rectangle must be known before the request; the mount sends it at once.
  host.set_rect(2, Rect{10, 20, 800, 40});
  host.mount(component(Measured));
  // set_rect above had to name the element before it existed; this confirms that the layer did get
  // id 2.
  ASSERT_EQ(host.find(".layer"), 2u);
  ASSERT_TRUE(rect.peek());
  EXPECT_EQ(*rect.peek(), (Rect{10, 20, 800, 40}));
  EXPECT_EQ(focus_result.peek(), "ok");
  EXPECT_EQ(host.focused(), 2u);
}

TEST(Elements, RequestsForAnElementThatIsGoneFail) {
  TestHost host;
  Signal<std::string> result;
  g_focus_result = &result;
  // The lambda is a temporary and gone once the statement ends, so the coroutine captures nothing:
  // the element comes as a parameter, kept in its frame, and the result goes out through the
  // global.
  spawn([](Element e) -> Task<void> {
    auto r = co_await e.focus();
    g_focus_result->set(r ? "ok" : r.error().text());
  }(Element(99)));
  host.settle();
  EXPECT_EQ(result.peek(), "the element is not on the page");
}

// ---- Scripts with answers ---------------------------------------------------------------------------

TEST(Scripts, EvalReturnsTheValueAndChannelsCarryMessages) {
  TestHost host;
  host.answer_scripts([](std::string_view js) -> TestHost::ScriptAnswer {
    if (js == "return 6 * 7;") return Result<json::Value>(json::Value(42));
    return Result<json::Value>(Error("ReferenceError: nope is not defined"));
  });
  std::vector<std::string> got;
  auto record = [&](const Result<json::Value>& r) { got.push_back(r ? json::write(*r) : "error: " + r.error().text()); };
  spawn([](auto record) -> Task<void> {
    record(co_await eval("return 6 * 7;"));
    record(co_await eval("return nope;"));
  }(record));
  host.settle();
  EXPECT_EQ(got, (std::vector<std::string>{"42", "error: ReferenceError: nope is not defined"}));

  got.clear();
  // No answer leaves the script running, as its endless promise would, so the channel stays open
  // for messages.
  host.answer_scripts([](std::string_view) -> TestHost::ScriptAnswer { return std::nullopt; });
  spawn([](auto record) -> Task<void> {
    ScriptChannel ch = open_script("send(true); await new Promise(() => {});");
    // Three receives for two messages: the last one keeps waiting, and a channel that ended early
    // would add a third entry to the log.
    for (int i = 0; i < 3; ++i) record(co_await ch.recv());
  }(record));
  host.settle();
  // The scripts of the first half are still in the list, so the channel's script is the newest,
  // not the first.
  size_t index = host.scripts().size() - 1;
  host.script_sends(index, true);
  host.script_sends(index, false);
  EXPECT_EQ(got, (std::vector<std::string>{"true", "false"}));
}

}  // namespace
