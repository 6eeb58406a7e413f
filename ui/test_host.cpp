/*
 * Plays the part of the page for a Runtime, so that user interfaces can be tested without a
 * browser. Messages from the runtime come in as JSON through send(): patches change a tree of
 * mirror nodes, while evals, focus and rectangle requests are answered with replies posted back to
 * Runtime::receive(). In the other direction, fire() turns a test's event into the page's JSON and
 * dispatch() carries it up the tree to the listening nodes. mount(), advance() and dispatch() end
 * in settle(), so a test can read the tree through html(), find() or text() as soon as they
 * return. Time moves only when advance() sets the clock.
 */
#include "ui/test_host.h"

#include <algorithm>
#include <cstdio>

#include "core/json_reader.h"
#include "core/json_writer.h"

namespace ui {
namespace json = sonivera::json;
namespace {

// serialize() writes these HTML elements without children or an end tag.
constexpr std::string_view kVoid[] = {"area", "base",  "br",     "col",   "embed", "hr", "img",
                                      "input", "link", "meta",   "source", "track", "wbr"};

bool is_void(std::string_view tag) { return std::find(std::begin(kVoid), std::end(kVoid), tag) != std::end(kVoid); }

// The double quote is replaced only in attribute values, because serialize() wraps those in double
// quotes; in text it falls through and is copied as it is.
void escape(std::string& out, std::string_view s, bool attribute) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (attribute) {
          out += "&quot;";
          break;
        }
        [[fallthrough]];
      default: out += c;
    }
  }
}

// Returns a pointer into `o`, valid only while that value lives unchanged. Null covers both a
// missing key and a value of another type, so callers can still tell an empty string from none.
const std::string* str(const json::Value& o, const char* k) {
  const json::Value* v = o.find(k);
  return v && v->is_string() ? &v->as_string() : nullptr;
}

// Yields 0 unless the value is a number stored as an unsigned integer. Callers read 0 as absence:
// no reference node for an insert, or an eval that wants no reply.
uint32_t id_of(const json::Value& o, const char* k) {
  const json::Value* v = o.find(k);
  return v && v->is_number() && v->as_number().kind == json::Number::Kind::U64 ? static_cast<uint32_t>(v->as_number().u)
                                                                             : 0;
}

double number_in(const json::Object& o, const char* k) {
  const json::Value* v = o.find(k);
  return v && v->is_number() ? v->as_number().as_double() : 0.0;
}

bool flag(const json::Value& o, const char* k) {
  const json::Value* v = o.find(k);
  return v && v->is_bool() && v->as_bool();
}

// A missing key or "any" puts no demand on the modifier, and "held" demands it. Every other string
// means that the modifier must not be held.
Need need_of(const json::Value& o, const char* k) {
  const std::string* s = str(o, k);
  if (!s || *s == "any") return Need::Any;
  return *s == "held" ? Need::Held : Need::NotHeld;
}

// Elements that are not strings are skipped, and a missing or non-array value gives an empty list.
std::vector<std::string> strings(const json::Value& o, const char* k) {
  std::vector<std::string> out;
  const json::Value* v = o.find(k);
  if (v && v->is_array())
    for (auto& e : v->as_array())
      if (e.is_string()) out.push_back(e.as_string());
  return out;
}

// One space-separated step of a selector. An empty tag or id sets no condition, and an attribute
// without a value only has to be present. For example, input.big[type="file"] gives the tag input,
// the class big and the attribute type with the value file.
struct Compound {
  std::string tag;
  std::string id;
  std::vector<std::string> classes;
  std::vector<std::pair<std::string, std::optional<std::string>>> attrs;
};

// Splits a selector at spaces, outermost step first, so "ul .row" gives two compounds. A blank
// selector and one with unsupported syntax both give an empty list, which find_all_in() takes as
// no match.
std::vector<Compound> parse_selector(std::string_view sel) {
  std::vector<Compound> parts;
  size_t i = 0;
  auto ident = [&] {
    size_t start = i;
    while (i < sel.size() && (std::isalnum(static_cast<unsigned char>(sel[i])) || sel[i] == '-' || sel[i] == '_')) ++i;
    return std::string(sel.substr(start, i - start));
  };
  while (i < sel.size()) {
    while (i < sel.size() && sel[i] == ' ') ++i;
    if (i >= sel.size()) break;
    Compound c;
    while (i < sel.size() && sel[i] != ' ') {
      char ch = sel[i];
      if (ch == '#') {
        ++i;
        c.id = ident();
      } else if (ch == '.') {
        ++i;
        c.classes.push_back(ident());
      } else if (ch == '[') {
        ++i;
        std::string name = ident();
        std::optional<std::string> value;
        if (i < sel.size() && sel[i] == '=') {
          ++i;
          // Zero means an unquoted value, which runs up to the closing bracket. A quoted one ends
          // at the same quote character, so it may contain a bracket itself.
          char quote = i < sel.size() && (sel[i] == '"' || sel[i] == '\'') ? sel[i] : 0;
          if (quote) ++i;
          size_t start = i;
          while (i < sel.size() && (quote ? sel[i] != quote : sel[i] != ']')) ++i;
          value = std::string(sel.substr(start, i - start));
          if (quote && i < sel.size()) ++i;
        }
        while (i < sel.size() && sel[i] != ']') ++i;
        if (i < sel.size()) ++i;
        c.attrs.emplace_back(std::move(name), std::move(value));
      } else {
        size_t before = i;
        c.tag = ident();
        // When ident() reads nothing, `i` has not moved, and going on would loop here forever. The
        // '>' in "ul > li" ends up here, and the parts already read are dropped too.
        if (i == before) return {};  // syntax we do not support matches nothing
      }
    }
    parts.push_back(std::move(c));
  }
  return parts;
}

}  // namespace

// The page lower-cases attribute names of HTML elements, not of SVG ones.
std::string TestHost::html_name(const Mirror& m, std::string name) {
  if (!m.svg)
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

TestHost::TestHost() {
  // The body, the root of everything on the page, and the default script answer are in place
  // before the Runtime is built on this host, so a message sent from then on finds both.
  auto body = std::make_unique<Mirror>();
  body->id = kBody;
  body->tag = "body";
  nodes_[kBody] = std::move(body);
  answer_ = [](std::string_view) -> ScriptAnswer { return Result<json::Value>(json::Value()); };
  runtime_ = std::make_unique<Runtime>(*this, clock_);
}

// The runtime was built on this host and its clock, so it goes first, while the nodes, logs and
// clock still exist for whatever its teardown touches.
TestHost::~TestHost() { runtime_.reset(); }

void TestHost::mount(Node root) {
  runtime_->mount(std::move(root));
  settle();
}

void TestHost::settle() {
  // The limit is measured in real time, since pool jobs run on real threads. The test clock does
  // not move in this method, so a pause that is not yet due stays pending until advance() reaches
  // it.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  Executor& ex = runtime_->executor();
  for (;;) {
    runtime_->pump();
    // In flight first: a job posts its result before it stops counting, so
    // once none is in flight, all they posted is in the inbox. Counted after
    // the inbox was looked at, a job could post and finish in between, and
    // its result would be left there unrun.
    const size_t in_flight = ex.blocking_in_flight();
    if (ex.has_ready()) continue;
    if (in_flight == 0) return;
    if (std::chrono::steady_clock::now() > give_up) {
      std::fprintf(stderr, "sonivera: test host: blocking jobs did not finish within 10 s\n");
      return;
    }
    // The wait is capped so that the loop returns to check the job count and the time limit even
    // when nothing is posted.
    ex.wait_for_post(std::chrono::milliseconds(100));
  }
}

void TestHost::advance(Duration d) {
  // Steps from deadline to deadline instead of jumping to the target, so that each timer runs at
  // its own time and timers set along the way count from there. Advancing 100 ms with a timer at
  // 30 that sets another 50 later stops the clock at 30, 80 and 100.
  TimePoint target = clock_.now() + d;
  // Work that is ready now may still set timers. Running it first makes them count from the old
  // time and lets the loop see them.
  settle();
  for (;;) {
    auto next = runtime_->next_deadline();
    if (!next || *next > target) break;
    // A deadline that has already passed must not turn the clock back; settle() alone runs it.
    if (*next > clock_.now()) clock_.set(*next);
    settle();
  }
  if (clock_.now() < target) clock_.set(target);
  settle();
}

// ---- Messages from the runtime ---------------------------------------------------

void TestHost::send(std::string message) {
  // Logged before parsing, so the log also holds messages that turn out to be unreadable. Those
  // add an entry to errors_ and have no other effect.
  messages_.push_back(message);
  auto parsed = json::parse(message);
  if (!parsed) {
    errors_.push_back("unreadable message: " + parsed.error().text());
    return;
  }
  const json::Value& m = *parsed;
  const std::string* t = str(m, "t");
  if (!t) return;
  uint64_t id = id_of(m, "id");
  if (*t == "patch") {
    if (const json::Value* ops = m.find("ops"); ops && ops->is_array())
      for (auto& op : ops->as_array()) apply(op);
  } else if (*t == "eval") {
    const std::string* js = str(m, "js");
    // Both lists grow together, so an index into the scripts also finds the id that script_sends()
    // and script_ends() need.
    scripts_.push_back(js ? *js : std::string());
    script_ids_.push_back(id);
    // With id 0 there is nothing to reply to, so the script is logged and answer_ is not asked.
    if (id == 0) return;
    auto answer = answer_(scripts_.back());
    // An empty answer leaves the script open: the test can then send values with script_sends()
    // and finish it with script_ends(). Otherwise the inner result decides between a value and an
    // error reply.
    if (!answer) return;
    if (*answer)
      reply(id, true, std::move(**answer));
    else
      reply(id, false, answer->error().text());
  } else if (*t == "focus") {
    Mirror* n = node(id_of(m, "node"));
    if (!n || !attached(n) || n->is_text) {
      reply(id, false, "the element is not on the page");
      return;
    }
    // The new focus is stored before the blur goes out, so whatever the blur handlers set off
    // already sees it. Focusing the element that has the focus sends no blur.
    uint32_t old = std::exchange(focused_, n->id);
    // The page tells the element that loses the focus.
    if (old && old != n->id && exists(old)) {
      json::Object data{{"prevented", false}};
      dispatch(old, EventKind::Blur, std::move(data), nullptr);
    }
    reply(id, true, nullptr);
  } else if (*t == "rect") {
    Mirror* n = node(id_of(m, "node"));
    if (!n || !attached(n) || n->is_text) {
      reply(id, false, "the element is not on the page");
      return;
    }
    const Rect r = rect_of(n->id);
    reply(id, true, json::Object{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}});
  }
}

void TestHost::reply(uint64_t id, bool ok, json::Value value) {
  json::Object r{{"t", "reply"}, {"id", id}, {"ok", ok}};
  if (ok)
    r.set("value", std::move(value));
  else
    r.set("error", std::move(value));
  deliver(json::write(json::Value(std::move(r))));
}

// Answers arrive later, as the page's would.
void TestHost::deliver(std::string message) {
  // receive() runs from a later pump and not inside the runtime's own call to send(), which may
  // still be working through its state. A reply therefore needs a settle() or another pump to
  // arrive.
  runtime_->executor().poster().post([this, message = std::move(message)] { runtime_->receive(message); });
}

void TestHost::answer_scripts(std::function<ScriptAnswer(std::string_view)> answer) {
  answer_ = std::move(answer);
}

void TestHost::script_sends(size_t index, json::Value value) {
  // The index counts eval messages in the order they came, from 0; one out of range is ignored.
  // The script stays open, so this can be called repeatedly.
  if (index >= script_ids_.size()) return;
  deliver(json::write(json::Value(json::Object{{"t", "send"}, {"id", script_ids_[index]}, {"value", std::move(value)}})));
  settle();
}

void TestHost::script_ends(size_t index) {
  if (index >= script_ids_.size()) return;
  // The ending is the ordinary reply to the eval, with a null value, so it suits a script that
  // answer_ left without one.
  reply(script_ids_[index], true, nullptr);
  settle();
}

// Nothing is laid out here: a node has the rectangle a test gives it, or a default Rect. The node
// need not exist yet.
void TestHost::set_rect(uint32_t node, Rect rect) { rects_[node] = rect; }

Rect TestHost::rect_of(uint32_t node) const {
  auto it = rects_.find(node);
  return it == rects_.end() ? Rect{} : it->second;
}

// ---- The mirror DOM ----------------------------------------------------------------

TestHost::Mirror* TestHost::node(uint32_t id) const {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : it->second.get();
}

bool TestHost::exists(uint32_t id) const { return node(id) != nullptr; }

// A node counts as containing itself. An unknown id is contained in nothing.
bool TestHost::contains(uint32_t ancestor, uint32_t id) const {
  for (const Mirror* m = node(id); m; m = m->parent)
    if (m->id == ancestor) return true;
  return false;
}

// Being in nodes_ is not enough: a created node that was not inserted, or one inside such a
// subtree, does not reach the body.
bool TestHost::attached(const Mirror* m) const {
  for (; m; m = m->parent)
    if (m->id == kBody) return true;
  return false;
}

// Cuts the link to the parent only. The node keeps its children and stays in nodes_, which is what
// lets insert move a whole subtree.
void TestHost::detach(Mirror* m) {
  if (!m->parent) return;
  auto& sibs = m->parent->children;
  sibs.erase(std::remove(sibs.begin(), sibs.end(), m), sibs.end());
  m->parent = nullptr;
}

// Destroys the node and everything below it, children first, so `m` dangles afterwards. It does
// not touch the parent's child list, so a node that has a parent must go through detach() first or
// the list would keep a dead pointer.
void TestHost::forget(Mirror* m) {
  std::vector<Mirror*> kids = m->children;
  for (Mirror* k : kids) forget(k);
  if (focused_ == m->id) focused_ = 0;
  nodes_.erase(m->id);
}

// Carries out one patch operation. One that fails is recorded in errors_ and printed, and leaves
// the tree as it was; the rest of the patch still runs.
void TestHost::apply(const json::Value& op) {
  const std::string* name = str(op, "op");
  std::string kind = name ? *name : "";
  auto fail = [&](const std::string& why) {
    errors_.push_back(kind + ": " + why);
    std::fprintf(stderr, "sonivera: test host: %s: %s\n", kind.c_str(), why.c_str());
  };
  uint32_t id = id_of(op, "id");
  if (kind == "create" || kind == "text") {
    // Storing a second node under the same id would destroy the first, to which its parent and
    // children may still point.
    if (nodes_.count(id)) return fail("node " + std::to_string(id) + " exists");
    auto m = std::make_unique<Mirror>();
    m->id = id;
    if (kind == "text") {
      m->is_text = true;
      if (auto* t = str(op, "text")) m->text = *t;
    } else {
      if (auto* t = str(op, "tag")) m->tag = *t;
      auto* ns = str(op, "ns");
      m->svg = ns && *ns == "svg";
    }
    nodes_[id] = std::move(m);
    return;
  }
  Mirror* n = node(id);
  if (!n) return fail("no node " + std::to_string(id));
  if (kind == "set_text") {
    if (auto* t = str(op, "text")) n->text = *t;
  } else if (kind == "attr") {
    const std::string* given = str(op, "name");
    const std::string* av = str(op, "value");
    if (!given || !av) return fail("attribute without name or value");
    // The name is lowered before the check and the lookup, so "Title" and "title" are one
    // attribute on an HTML element. On an SVG element viewBox keeps its capital.
    std::string lowered = html_name(*n, *given);
    const std::string* an = &lowered;
    if (!allowed_attribute(*an, *av)) return fail("attribute refused: " + *an);
    for (auto& a : n->attrs)
      if (a.first == *an) {
        a.second = *av;
        return;
      }
    n->attrs.emplace_back(*an, *av);
  } else if (kind == "remove_attr") {
    if (const std::string* given = str(op, "name")) {
      std::string an = html_name(*n, *given);
      std::erase_if(n->attrs, [&](const auto& a) { return a.first == an; });
    }
  } else if (kind == "prop") {
    const std::string* pn = str(op, "name");
    if (!pn || !allowed_property(*pn)) return fail("property refused: " + (pn ? *pn : std::string()));
    const json::Value* v = op.find("value");
    // Null clears the property, after which prop() returns nothing instead of a null value.
    if (!v || v->is_null())
      n->props.erase(*pn);
    else
      n->props[*pn] = *v;
  } else if (kind == "insert") {
    Mirror* parent = node(id_of(op, "parent"));
    if (!parent) return fail("no parent");
    // Without a reference node the child goes to the end. A reference under another parent is
    // refused, as it would give no position among these children.
    uint32_t before_id = id_of(op, "before");
    Mirror* before = before_id ? node(before_id) : nullptr;
    if (before_id && (!before || before->parent != parent)) return fail("reference node is not a child");
    // Climbs from the new parent to the root. Without this check a node could become its own
    // ancestor, and every walk along the parents would run forever.
    for (Mirror* p = parent; p; p = p->parent)
      if (p == n) return fail("a node cannot go inside itself");
    // Must come before the position is looked up: within one parent, the erase shifts the children
    // and would invalidate the iterator. Moving A before C in A, B, C first leaves B, C, then
    // finds C at index 1 and gives B, A, C.
    detach(n);
    auto& kids = parent->children;
    auto at = before ? std::find(kids.begin(), kids.end(), before) : kids.end();
    kids.insert(at, n);
    n->parent = parent;
  } else if (kind == "remove") {
    detach(n);
    forget(n);
  } else if (kind == "listen") {
    const std::string* ev = str(op, "event");
    if (!ev) return fail("listener without event");
    Mirror::Listener l;
    l.flags = {flag(op, "stop"), flag(op, "prevent")};
    if (const json::Value* rules = op.find("rules"); rules && rules->is_array())
      for (auto& r : rules->as_array())
        l.rules.push_back(KeyRule{strings(r, "codes"), strings(r, "keys"), need_of(r, "command"), need_of(r, "shift"),
                                  need_of(r, "alt"), flag(r, "prevent"), flag(r, "stop")});
    // A node has one listener per event name, so listening again replaces the flags and key rules
    // instead of adding to them.
    n->listeners[*ev] = std::move(l);
  } else if (kind == "unlisten") {
    if (auto* ev = str(op, "event")) n->listeners.erase(*ev);
  } else {
    fail("unknown operation");
  }
}

// ---- Reading the page --------------------------------------------------------------

void TestHost::serialize(const Mirror& m, std::string& out) const {
  if (m.is_text) {
    escape(out, m.text, false);
    return;
  }
  out += '<';
  out += m.tag;
  // Sorts a copy by name, so the markup does not depend on the order in which attributes were set.
  auto attrs = m.attrs;
  std::sort(attrs.begin(), attrs.end());
  for (auto& [k, v] : attrs) {
    out += ' ';
    out += k;
    out += "=\"";
    escape(out, v, true);
    out += '"';
  }
  out += '>';
  if (is_void(m.tag) && !m.svg) return;
  for (const Mirror* c : m.children) serialize(*c, out);
  out += "</";
  out += m.tag;
  out += '>';
}

// Joins the children of the body without the body's own tag, whereas the overload with an id
// includes that node itself.
std::string TestHost::html() const {
  std::string out;
  for (const Mirror* c : node(kBody)->children) serialize(*c, out);
  return out;
}

std::string TestHost::html(uint32_t id) const {
  std::string out;
  if (const Mirror* m = node(id)) serialize(*m, out);
  return out;
}

std::vector<uint32_t> TestHost::find_all(std::string_view selector) const { return find_all_in(kBody, selector); }

std::vector<uint32_t> TestHost::find_all_in(uint32_t root, std::string_view selector) const {
  // Returns matches in document order, and never the root itself. The root limits only where
  // matches are looked for: the earlier parts of the selector may be met by ancestors above it.
  auto parts = parse_selector(selector);
  std::vector<uint32_t> out;
  const Mirror* start = node(root);
  if (parts.empty() || !start) return out;
  auto matches = [](const Mirror& m, const Compound& c) {
    if (m.is_text) return false;
    if (!c.tag.empty() && c.tag != m.tag) return false;
    auto attr = [&](std::string_view name) -> const std::string* {
      for (auto& a : m.attrs)
        if (a.first == name) return &a.second;
      return nullptr;
    };
    if (!c.id.empty()) {
      auto* v = attr("id");
      if (!v || *v != c.id) return false;
    }
    if (!c.classes.empty()) {
      auto* v = attr("class");
      if (!v) return false;
      // Splits the class value at spaces and drops empty pieces, so a class has to match as a
      // whole word: "row" is not found in "rows".
      std::vector<std::string> have;
      size_t i = 0;
      while (i < v->size()) {
        size_t j = v->find(' ', i);
        if (j == std::string::npos) j = v->size();
        if (j > i) have.push_back(v->substr(i, j - i));
        i = j + 1;
      }
      for (auto& want : c.classes)
        if (std::find(have.begin(), have.end(), want) == have.end()) return false;
    }
    for (auto& [name, value] : c.attrs) {
      auto* v = attr(name);
      if (!v || (value && *v != *value)) return false;
    }
    return true;
  };
  std::function<void(const Mirror&)> walk = [&](const Mirror& m) {
    if (&m != start && matches(m, parts.back())) {
      // The earlier parts must match ancestors, in order, nearest first.
      size_t k = parts.size() - 1;
      // Taking the nearest match each time is enough, because a space only asks for some ancestor
      // further up. For "ul li .x" on a .x inside li inside ul, k starts at 2, drops to 1 at li
      // and to 0 at ul, and the node is added. The body is passed over, so it cannot satisfy a
      // part.
      for (const Mirror* a = m.parent; a && k > 0; a = a->parent)
        if (a->id != kBody && matches(*a, parts[k - 1])) --k;
      if (k == 0) out.push_back(m.id);
    }
    for (const Mirror* c : m.children) walk(*c);
  };
  walk(*start);
  return out;
}

uint32_t TestHost::find(std::string_view selector) const { return find_in(kBody, selector); }

uint32_t TestHost::find_in(uint32_t root, std::string_view selector) const {
  // The first match in document order, or 0 when there is none.
  auto all = find_all_in(root, selector);
  return all.empty() ? 0 : all.front();
}

std::string TestHost::text(uint32_t id) const {
  // Text nodes are joined in document order with nothing between them, so neighbouring blocks run
  // together.
  std::string out;
  std::function<void(const Mirror&)> walk = [&](const Mirror& m) {
    if (m.is_text) out += m.text;
    for (const Mirror* c : m.children) walk(*c);
  };
  if (const Mirror* m = node(id)) walk(*m);
  return out;
}

std::optional<std::string> TestHost::attr(uint32_t id, std::string_view name) const {
  // Names are compared as stored, which means lower case for HTML elements.
  if (const Mirror* m = node(id))
    for (auto& a : m->attrs)
      if (a.first == name) return a.second;
  return std::nullopt;
}

std::optional<json::Value> TestHost::prop(uint32_t id, std::string_view name) const {
  if (const Mirror* m = node(id))
    if (auto it = m->props.find(std::string(name)); it != m->props.end()) return it->second;
  return std::nullopt;
}

bool TestHost::listens(uint32_t id, EventKind kind) const {
  // Looks at the node's own listeners only; an ancestor that would receive the event by bubbling
  // does not count.
  const Mirror* m = node(id);
  return m && m->listeners.count(std::string(event_name(kind)));
}

// ---- Events ------------------------------------------------------------------------

TestHost::Fired TestHost::dispatch(uint32_t target, EventKind kind, json::Object data, const KeyEvent* key) {
  // Works in two passes: the climb builds every message, and only then are they delivered.
  // Handlers run during delivery and may remove nodes, which would leave the climb on a destroyed
  // one. An unknown target delivers nothing.
  Fired fired;
  std::string name(event_name(kind));
  std::vector<std::string> out;
  bool cancelable = event_cancelable(kind);
  for (Mirror* m = node(target); m; m = event_bubbles(kind) ? m->parent : nullptr) {
    auto it = m->listeners.find(name);
    if (it != m->listeners.end()) {
      bool stop = it->second.flags.stop;
      bool prevent = it->second.flags.prevent;
      // A matching key rule can add prevent or stop to the listener's flags but cannot take them
      // away.
      if (key && !it->second.rules.empty())
        if (const KeyRule* r = match_rules(it->second.rules, key->key, key->code, key->mods)) {
          prevent = prevent || r->prevent;
          stop = stop || r->stop;
        }
      // Set before this listener's message is built and never reset on the way up, so this node
      // and the ancestors after it all see "prevented" as true. Events that cannot be cancelled
      // ignore the flag.
      if (prevent && cancelable) fired.default_prevented = true;
      json::Object d = data;
      d.set("prevented", fired.default_prevented);
      // As the page measures it: from the listening element's rectangle.
      if (is_mouse_event(kind)) {
        // Worked out per listener on its own copy of the data: a click at x 120 gives ex 20 for an
        // element whose rectangle starts at 100, and 120 for an ancestor at 0.
        const Rect r = rect_of(m->id);
        d.set("ex", number_in(data, "x") - r.x);
        d.set("ey", number_in(data, "y") - r.y);
      }
      out.push_back(json::write(json::Value(json::Object{{"t", "event"}, {"node", m->id}, {"event", name}, {"data", std::move(d)}})));
      ++fired.delivered;
      // The stopping listener still gets its message and is counted; only its ancestors miss the
      // event.
      if (stop) break;
    }
  }
  for (auto& message : out) runtime_->receive(message);
  settle();
  return fired;
}

namespace {

// Takes and returns the object by value, so a caller can wrap a literal and go on adding fields to
// the result.
json::Object mods_json(json::Object o, const Modifiers& m) {
  o.set("shift", m.shift);
  o.set("alt", m.alt);
  o.set("ctrl", m.ctrl);
  o.set("meta", m.meta);
  return o;
}

json::Object mouse_json(const MouseEvent& e) {
  return mods_json(json::Object{{"x", e.client_x}, {"y", e.client_y}, {"buttons", e.buttons}, {"button", e.button}},
                   e.mods);
}

}  // namespace

TestHost::Fired TestHost::fire(uint32_t target, EventKind kind, const EventData& e) {
  // The kind decides which member of `e` is read; the others are ignored.
  if (is_mouse_event(kind)) return dispatch(target, kind, mouse_json(e.mouse), nullptr);
  if (is_drag_event(kind)) {
    json::Object d = mods_json(json::Object{{"x", e.drag.client_x}, {"y", e.drag.client_y}}, e.drag.mods);
    if (kind == EventKind::Drop) {
      // The paths go straight to the runtime and are not part of the message, which carries only a
      // number. They must be set before dispatch(), because the handlers run inside it. Drops and
      // file choices draw on the same counter, so no two share a number.
      runtime_->set_dropped_paths(e.drag.paths);
      d.set("drop", ++numbered_);
    }
    return dispatch(target, kind, std::move(d), nullptr);
  }
  switch (kind) {
    case EventKind::Wheel:
      return dispatch(target, kind,
                      mods_json(json::Object{{"dx", e.wheel.dx}, {"dy", e.wheel.dy}, {"x", e.wheel.client_x},
                                             {"y", e.wheel.client_y}},
                                e.wheel.mods),
                      nullptr);
    case EventKind::KeyDown: {
      json::Object d = mods_json(json::Object{{"key", e.key.key}, {"code", e.key.code}}, e.key.mods);
      d.set("repeat", e.key.repeat);
      // The key event goes along so that dispatch() can test the listeners' key rules, which other
      // kinds do not use.
      return dispatch(target, kind, std::move(d), &e.key);
    }
    case EventKind::Input: return dispatch(target, kind, json::Object{{"value", e.value.value}}, nullptr);
    case EventKind::Change: {
      json::Object d{{"value", e.value.value}};
      const Mirror* m = node(target);
      // Only a file input carries paths and a number; a change on another element sends just its
      // value.
      if (m && m->tag == "input" && attr(target, "type") == "file") {
        runtime_->set_chosen_paths(e.value.paths);
        d.set("chosen", ++numbered_);
      }
      return dispatch(target, kind, std::move(d), nullptr);
    }
    // The remaining kinds have no data of their own; dispatch() still adds "prevented".
    default: return dispatch(target, kind, json::Object{}, nullptr);
  }
}

TestHost::Fired TestHost::click(uint32_t target, MouseEvent e) { return mouse(target, EventKind::Click, e); }

TestHost::Fired TestHost::mouse(uint32_t target, EventKind kind, MouseEvent e) {
  EventData d;
  d.mouse = e;
  return fire(target, kind, d);
}

TestHost::Fired TestHost::wheel(uint32_t target, WheelEvent e) {
  EventData d;
  d.wheel = e;
  return fire(target, EventKind::Wheel, d);
}

TestHost::Fired TestHost::key(uint32_t target, KeyEvent e) {
  EventData d;
  d.key = std::move(e);
  return fire(target, EventKind::KeyDown, d);
}

TestHost::Fired TestHost::drag(uint32_t target, EventKind kind, DragEvent e) {
  EventData d;
  d.drag = std::move(e);
  return fire(target, kind, d);
}

TestHost::Fired TestHost::drop(uint32_t target, std::vector<std::filesystem::path> paths) {
  DragEvent e;
  e.paths = std::move(paths);
  return drag(target, EventKind::Drop, std::move(e));
}

TestHost::Fired TestHost::choose_files(uint32_t input, std::vector<std::filesystem::path> paths) {
  EventData d;
  // What a page's file input reads after a choice: the first file's name
  // behind a fixed fake folder.
  if (!paths.empty()) d.value.value = "C:\\fakepath\\" + paths.front().filename().string();
  // The property changes before the event is fired, so a handler's effects and prop() already see
  // the new value. An empty choice clears it and still fires the change.
  if (Mirror* m = node(input)) m->props["value"] = d.value.value;
  d.value.paths = std::move(paths);
  return fire(input, EventKind::Change, d);
}

TestHost::Fired TestHost::type_text(uint32_t target, std::string value, EventKind kind) {
  // Replaces the whole value in one step and fires a single event, not one per character.
  if (Mirror* m = node(target)) m->props["value"] = value;
  EventData d;
  d.value.value = std::move(value);
  return fire(target, kind, d);
}

}  // namespace ui
