/*
 * Keeps a tree of Mounted entries in step with what components render and tells the page which
 * operations make the DOM match. A change marks a scope, memo or effect and queues one flush on
 * the executor. The flush recomputes memos, renders dirty scopes, diffs the results into the tree,
 * sends the operations as one patch, then runs mount callbacks and effects. Page messages come
 * back through receive to handlers, waiting requests and script channels. Thread-local pointers
 * name the current runtime and component; they are set around user code and restored afterwards. A
 * component's hooks, tasks and subscriptions end with its scope.
 */
#include "ui/runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <unordered_map>

#include "core/json_reader.h"
#include "core/json_writer.h"

namespace ui {
namespace json = sonivera::json;

namespace detail {

struct Scope;

// The runtime's copy of what is on the page, one entry per virtual node.
struct Mounted {
  Node::Kind kind = Node::Kind::Empty;
  // Entries are held by unique_ptr, so this address stays good when child lists are reordered.
  Mounted* parent = nullptr;
  std::optional<std::string> key;
  // Zero for the other kinds, which have no page node of their own; the tree helpers use zero for
  // "none".
  uint32_t dom = 0;  // element and text nodes
  std::string text;
  std::string tag;
  bool svg = false;
  // The three lists below hold what was last rendered. The patch functions compare against them to
  // send only the differences.
  std::vector<Attr> attrs;
  std::vector<Prop> props;
  std::vector<ListenerSpec> listeners;
  // Element and fragment children; a component's one rendered child.
  std::vector<std::unique_ptr<Mounted>> children;
  // Carries the props of the last accepted render; patch asks it whether the new ones are the
  // same.
  std::shared_ptr<const ComponentBase> spec;
  // Shared, so that a flush can hold on to a scope while a parent's render removes the component.
  std::shared_ptr<Scope> scope;
  // The component whose render made this node: its handlers run in it.
  Scope* owner = nullptr;
};

// The lasting state of one mounted component: hooks and contexts outlive its renders, and as an
// Observer it is subscribed to what the last render read. teardown ends it by clearing alive,
// which code still holding a pointer must check first.
struct Scope final : Observer {
  Runtime::Impl* rt = nullptr;
  Scope* parent = nullptr;
  // Zero for a component with no component above it, one more per level; flush sorts by it.
  size_t depth = 0;
  Mounted* node = nullptr;
  std::vector<std::unique_ptr<HookBase>> hooks;
  // The slot the next hook call gets. Each render sets it back to 0, so hooks called in the same
  // order find their own slots again.
  size_t next_hook = 0;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> contexts;
  // Run by teardown in the order they were added, while the hooks still exist.
  std::vector<std::function<void()>> drops;
  std::vector<TaskId> tasks;
  // Set from the first mark until the next render starts, so that the scope is queued once however
  // many of its sources change.
  bool dirty = false;
  bool alive = true;
  void mark_dirty() override;
};

// A function that runs after the page is patched and again when something it read has changed. The
// hook slot owns it, so it is gone once the component's hooks are destroyed; pending_effects holds
// it only weakly.
struct Effect final : Observer {
  Runtime::Impl* rt = nullptr;
  Scope* scope = nullptr;
  std::function<void()> fn;
  bool pending = false;
  void mark_dirty() override;
};

// The value use_drop keeps in its hook slot, so that the call counts in the hook order. The
// function itself goes to Scope::drops.
struct DropMark {};

}  // namespace detail

using detail::Mounted;
using detail::Scope;

namespace {

thread_local Runtime* tl_runtime = nullptr;
thread_local Runtime::Impl* tl_impl = nullptr;
// The component rendering now (hooks are allowed), and the component on
// whose behalf code runs (render, handler, effect, mount callback).
thread_local Scope* tl_render = nullptr;
// Handlers and effects set this but not tl_render: contexts can be looked up there, while a hook
// call aborts.
thread_local Scope* tl_scope = nullptr;
thread_local Executor* tl_executor = nullptr;
// Every runtime of the thread, oldest first.
thread_local std::vector<Runtime::Impl*> tl_live;

// Sets both component pointers for a block and puts the old ones back on every way out, exceptions
// included. Either may be null.
class InScope {
 public:
  InScope(Scope* scope, Scope* render) : saved_scope_(tl_scope), saved_render_(tl_render) {
    tl_scope = scope;
    tl_render = render;
  }
  ~InScope() {
    tl_scope = saved_scope_;
    tl_render = saved_render_;
  }

 private:
  Scope* saved_scope_;
  Scope* saved_render_;
};

// The number the page's script gives document.body when it starts; next_id begins just above it.
constexpr uint32_t kBody = 1;
// Rounds one flush may take. A component that writes a signal it has read in the same render marks
// itself again in each round and would otherwise never let the flush end.
constexpr int kMaxRounds = 100;

}  // namespace

// What a channel and the runtime share about one open script: values arrive through the channels
// map, the end through the request's reply.
struct ScriptChannel::State {
  // Expires with the runtime, so the channel can tell whether rt may still be used.
  std::weak_ptr<int> runtime_alive;
  Runtime::Impl* rt = nullptr;
  // Serves both as the request's number and as the key in channels.
  uint64_t id = 0;
  std::deque<json::Value> queue;
  bool ended = false;
  // Empty when the script ended without an error; recv then reports only that it has ended.
  std::optional<Error> failure;
  // Set only while the queue is empty, so a value given to it directly cannot overtake an earlier
  // one.
  std::optional<Completer<Result<json::Value>>> waiting;
};

// The runtime's working part. It is also the scheduler that memos made under this runtime report
// to.
struct Runtime::Impl final : detail::Scheduler {
  // Host and clock are kept by reference and must outlive the runtime.
  Impl(Runtime* self, Host& h, Clock& c)
      : self(self), host(h), clock(c), executor(c, [&h] { h.wake(); }) {
    // The newest runtime becomes the thread's current one at once, so code that follows can make
    // memos or spawn tasks without entering it.
    tl_live.push_back(this);
    tl_runtime = self;
    tl_impl = this;
    tl_executor = &executor;
    detail::set_current_scheduler(this);
    // The root stands for the body, which the page already has, so no create operation is sent for
    // it.
    root.kind = Node::Kind::Element;
    root.dom = kBody;
    root.tag = "body";
  }

  void shutdown() {
    // Set first: drops and destructors that run below may still write signals or send messages,
    // and from here on these neither queue a flush nor reach the host.
    closing = true;
    for (auto& child : root.children) teardown(*child);
    root.children.clear();
    // Each entry leaves the map before its coroutine is destroyed, as destructors in it may call
    // spawn or cancel and change the map. For the same reason the loop asks for begin() afresh
    // each time.
    while (!tasks.empty()) {
      auto node = tasks.extract(tasks.begin());
    }
    requests.clear();
  }

  ~Impl() {
    std::erase(tl_live, this);
    // With A made before B, destroying B makes A current again, while destroying A first leaves B
    // in place.
    if (tl_impl != this) return;
    // Fall back to the runtime made before this one, if it is still there.
    Impl* last = tl_live.empty() ? nullptr : tl_live.back();
    tl_runtime = last ? last->self : nullptr;
    tl_impl = last;
    tl_executor = last ? &last->executor : nullptr;
    detail::set_current_scheduler(last);
  }

  // ---- Scheduling ----------------------------------------------------------

  void schedule_flush() {
    // One queued flush serves all the marks made before it runs.
    if (flush_scheduled || closing) return;
    flush_scheduled = true;
    executor.defer([this] { flush(); });
  }

  // Held weakly: a memo dropped before the flush is skipped, not recomputed.
  void schedule_memo(std::weak_ptr<detail::Observer> memo) override {
    stale_memos.push_back(std::move(memo));
    schedule_flush();
  }

  void flush() {
    // Cleared before any work, so that a mark made during this flush queues another one. If the
    // rounds below have dealt with it already, that flush finds nothing to do.
    flush_scheduled = false;
    if (closing) return;
    in_flush = true;
    // The first tree has nothing to be compared with: it is mounted whole and appended to the
    // body. Its owner is null, so the outermost component gets depth 0.
    if (pending_root) {
      Node node = std::move(*pending_root);
      pending_root.reset();
      auto m = mount(node, &root, nullptr);
      insert_dom(*m, kBody, 0);
      root.children.push_back(std::move(m));
    }
    for (int round = 0;; ++round) {
      if (round == kMaxRounds) {
        std::fprintf(stderr, "sonivera: ui: rendering does not settle (a render writes what it reads)\n");
        // Rounds 0 to 99 have run. What is still marked stays in its list for the flush that the
        // marks themselves have queued, so other work on the executor gets a turn.
        break;
      }
      bool worked = false;
      // Memos go before scopes: one whose result changed marks its readers, and those then render
      // in this same round. The list is emptied before the walk because such a change can add
      // further memos, which wait for the next round.
      for (auto& weak : std::exchange(stale_memos, {}))
        if (auto memo = weak.lock()) {
          memo->run_scheduled();
          worked = true;
        }
      // Strong pointers keep a scope readable even if a parent's render removes its component in
      // this round.
      std::vector<std::shared_ptr<Scope>> dirty;
      for (auto& weak : std::exchange(dirty_scopes, {}))
        if (auto s = weak.lock(); s && s->alive && s->dirty) dirty.push_back(std::move(s));
      // Parents first: a parent's render may render the child or remove it.
      std::stable_sort(dirty.begin(), dirty.end(), [](const auto& a, const auto& b) { return a->depth < b->depth; });
      // Checked again, because a parent earlier in the list may have rendered this child already
      // or torn it down.
      for (auto& s : dirty)
        if (s->alive && s->dirty) {
          rerender(*s->node);
          worked = true;
        }
      if (!worked) break;
    }
    // Cleared before the callbacks and effects run: the patch goes out first, so their messages
    // can be sent straight away.
    in_flush = false;
    if (!ops.empty()) {
      // The exchange leaves an empty list behind for the operations of the next flush.
      json::Object message{{"t", "patch"}, {"ops", std::exchange(ops, {})}};
      host.send(json::write(json::Value(std::move(message))));
    }
    for (auto& m : std::exchange(deferred, {})) host.send(std::move(m));
    for (auto& [id, fn] : std::exchange(mounted_calls, {})) {
      auto it = elements.find(id);
      // A later round of this flush may have removed the element again; its callback is then
      // dropped.
      if (it == elements.end()) continue;
      InScope in(live(it->second->owner), nullptr);
      // With no observer set, signals read in the callback subscribe nobody.
      detail::Tracking none(nullptr);
      fn(Element(id));
    }
    // Effects come last, when the page has its patch. One that changes what it reads is queued for
    // the next flush, not run again in this loop.
    for (auto& weak : std::exchange(pending_effects, {})) {
      auto e = weak.lock();
      if (!e || !e->pending || (e->scope && !e->scope->alive)) continue;
      // Cleared before the function runs, so that a change the effect makes to its own sources
      // marks it again instead of being lost.
      e->pending = false;
      e->clear_sources();
      InScope in(e->scope, nullptr);
      detail::Tracking tracking(e.get());
      e->fn();
    }
  }

  // Turns a torn-down scope into null, so that a task spawned on its behalf is not filed with a
  // component that is gone.
  static Scope* live(Scope* s) { return s && s->alive ? s : nullptr; }

  // ---- Output ----------------------------------------------------------------

  void send_message(json::Value message) {
    if (closing) return;
    std::string text = json::write(message);
    // Messages made while rendering follow the patches of the same flush,
    // so that they find the elements they name.
    if (in_flush)
      deferred.push_back(std::move(text));
    else
      host.send(std::move(text));
  }

  // Counts up and does not take back the numbers of removed nodes, so a late event for one of them
  // does not reach a newer element.
  uint32_t new_id() { return next_id++; }

  // Adds to the current patch. Order matters: the page applies operations as listed, so a node
  // must be created before another operation names it.
  void op(json::Object o) { ops.push_back(std::move(o)); }

  // Also used to change a listener's flags: the page detaches its handler for the same event
  // first, so no unlisten is needed in between.
  void op_listen(uint32_t id, const detail::ListenerSpec& l) {
    json::Object o{{"op", "listen"}, {"id", id}, {"event", event_name(l.kind)}, {"stop", l.flags.stop},
                   {"prevent", l.flags.prevent}};
    if (!l.rules.empty()) o.set("rules", rules_to_json(l.rules));
    op(std::move(o));
  }

  // ---- Tree helpers ----------------------------------------------------------

  static uint32_t first_dom(const Mounted& m) {
    // An element or text stands for itself. Fragments and components show only what their children
    // show, which may be nothing, and then the result is 0.
    if (m.kind == Node::Kind::Element || m.kind == Node::Kind::Text) return m.dom;
    for (auto& c : m.children)
      if (uint32_t d = first_dom(*c)) return d;
    return 0;
  }

  // Stops at the first element on each path: moving or removing it takes everything inside along.
  static void top_doms(const Mounted& m, std::vector<uint32_t>& out) {
    if (m.kind == Node::Kind::Element || m.kind == Node::Kind::Text) {
      out.push_back(m.dom);
      return;
    }
    for (auto& c : m.children) top_doms(*c, out);
  }

  // Starts above m, so an element gets its parent's number and not its own.
  static uint32_t dom_parent(const Mounted& m) {
    for (Mounted* p = m.parent; p; p = p->parent)
      if (p->kind == Node::Kind::Element) return p->dom;
    return kBody;
  }

  // The first page node after `m` within its element, or 0 (append).
  static uint32_t next_dom_after(const Mounted& m) {
    const Mounted* cur = &m;
    // Looks through the later siblings, then climbs while the parent has no page node of its own.
    // In an element holding a fragment [a, nothing] and then b, the search from a finds nothing in
    // the fragment, climbs once and returns b.
    while (Mounted* p = cur->parent) {
      auto& sibs = p->children;
      size_t i = 0;
      while (i < sibs.size() && sibs[i].get() != cur) ++i;
      for (size_t j = i + 1; j < sibs.size(); ++j)
        if (uint32_t d = first_dom(*sibs[j])) return d;
      // The end of an element is the end of the search, since its outer siblings belong to another
      // page parent.
      if (p->kind == Node::Kind::Element) return 0;
      cur = p;
    }
    return 0;
  }

  // Every top node goes in front of the same reference, in order: x and then y before r gives x,
  // y, r. Zero is sent as null, which makes the page append.
  void insert_dom(const Mounted& m, uint32_t parent_dom, uint32_t before) {
    std::vector<uint32_t> doms;
    top_doms(m, doms);
    for (uint32_t d : doms)
      op({{"op", "insert"}, {"parent", parent_dom}, {"id", d}, {"before", before ? json::Value(before) : json::Value()}});
  }

  // Tells whether an entry can be updated in place. A page element cannot change its tag or
  // namespace, so both must match; a component must be of the same type for its hooks to fit.
  static bool same_type(const Mounted& m, const Node& v) {
    if (m.kind != v.kind()) return false;
    switch (m.kind) {
      case Node::Kind::Element: return m.tag == v.tag() && m.svg == v.svg();
      case Node::Kind::Component: return m.spec->same_type(*v.component_spec());
      default: return true;
    }
  }

  // ---- Mounting ----------------------------------------------------------------

  std::unique_ptr<Mounted> mount(const Node& v, Mounted* parent, Scope* owner) {
    // Builds the entry and creates its page nodes, but leaves placing the result to the caller.
    // Children are inserted into their element while it is still detached, so it enters the page
    // with its content in one step.
    auto m = std::make_unique<Mounted>();
    m->kind = v.kind();
    m->parent = parent;
    m->key = v.key_value();
    m->owner = owner;
    switch (v.kind()) {
      case Node::Kind::Empty: break;
      case Node::Kind::Text:
        m->dom = new_id();
        m->text = v.text_value();
        op({{"op", "text"}, {"id", m->dom}, {"text", m->text}});
        break;
      case Node::Kind::Element: {
        m->dom = new_id();
        m->tag = v.tag();
        m->svg = v.svg();
        json::Object create{{"op", "create"}, {"id", m->dom}, {"tag", m->tag}};
        if (m->svg) create.set("ns", "svg");
        op(std::move(create));
        // Lets receive find the listeners from the number in an event, and tells requests whether
        // an element still exists. Text nodes are not entered.
        elements[m->dom] = m.get();
        m->attrs = v.attrs();
        for (auto& a : m->attrs) op({{"op", "attr"}, {"id", m->dom}, {"name", a.name}, {"value", a.value}});
        m->props = v.props();
        for (auto& p : m->props) op({{"op", "prop"}, {"id", m->dom}, {"name", p.name}, {"value", p.value}});
        m->listeners = v.listeners();
        for (auto& l : m->listeners) op_listen(m->dom, l);
        for (auto& c : v.child_nodes()) {
          auto child = mount(c, m.get(), owner);
          insert_dom(*child, m->dom, 0);
          m->children.push_back(std::move(child));
        }
        // Only queued, as the page has not seen the element yet; flush makes the call after the
        // patch. Children are mounted first, so their callbacks come before their parent's.
        if (v.mounted_fn()) mounted_calls.emplace_back(m->dom, v.mounted_fn());
        break;
      }
      case Node::Kind::Fragment:
        // Nothing is inserted here: insert_dom collects these nodes when the enclosing content is
        // put in place.
        for (auto& c : v.child_nodes()) m->children.push_back(mount(c, m.get(), owner));
        break;
      case Node::Kind::Component: {
        m->spec = v.component_spec();
        auto scope = std::make_shared<Scope>();
        scope->rt = this;
        scope->parent = owner;
        scope->depth = owner ? owner->depth + 1 : 0;
        // Must be set before the render below, which reaches the component's spec through it.
        scope->node = m.get();
        m->scope = scope;
        Node out = render(*scope);
        // The new scope owns what it rendered: handlers in there run on its behalf, and components
        // in there look up contexts through it.
        m->children.push_back(mount(out, m.get(), scope.get()));
        break;
      }
    }
    return m;
  }

  Node render(Scope& s) {
    // Cleared before the component runs, so that a write during the render marks it again and is
    // not lost.
    s.dirty = false;
    s.next_hook = 0;
    // Subscriptions are built afresh by each render, so a signal read only in a branch no longer
    // taken stops waking the component.
    s.clear_sources();
    InScope in(&s, &s);
    detail::Tracking tracking(&s);
    return s.node->spec->render();
  }

  void rerender(Mounted& m) {
    // The render is finished before the tree is touched. The child's slot is passed by reference,
    // because patch may put a different entry into it.
    Node out = render(*m.scope);
    patch(m.children.front(), out, m.scope.get());
  }

  // ---- Diffing -----------------------------------------------------------------

  void patch(std::unique_ptr<Mounted>& slot, const Node& v, Scope* owner) {
    Mounted& m = *slot;
    // Nothing can be reused across types: the old subtree is taken down with the state of the
    // components in it, and a new one is mounted.
    if (!same_type(m, v)) {
      replace(slot, v, owner);
      return;
    }
    m.key = v.key_value();
    // Refreshed along with the key, since handlers must run in the component that made the node's
    // latest version.
    m.owner = owner;
    switch (m.kind) {
      case Node::Kind::Empty: break;
      case Node::Kind::Text:
        if (m.text != v.text_value()) {
          m.text = v.text_value();
          op({{"op", "set_text"}, {"id", m.dom}, {"text", m.text}});
        }
        break;
      case Node::Kind::Element:
        patch_attrs(m, v);
        patch_props(m, v);
        patch_listeners(m, v);
        diff_children(m, v.child_nodes(), owner);
        break;
      case Node::Kind::Fragment: diff_children(m, v.child_nodes(), owner); break;
      case Node::Kind::Component: {
        // Equal props spare the component a render unless it is marked itself. Rendering it here
        // clears the mark, so flush passes over it when it comes to the child later.
        bool same = m.spec->same_props(*v.component_spec());
        if (!same) m.spec = v.component_spec();
        if (!same || m.scope->dirty) rerender(m);
        break;
      }
    }
  }

  // Sends only differences. Going from class=a, id=x to class=b gives one attr for class and one
  // remove_attr for id.
  void patch_attrs(Mounted& m, const Node& v) {
    for (auto& a : v.attrs()) {
      auto old = std::find_if(m.attrs.begin(), m.attrs.end(), [&](const Attr& o) { return o.name == a.name; });
      if (old == m.attrs.end() || old->value != a.value)
        op({{"op", "attr"}, {"id", m.dom}, {"name", a.name}, {"value", a.value}});
    }
    for (auto& o : m.attrs)
      if (std::none_of(v.attrs().begin(), v.attrs().end(), [&](const Attr& a) { return a.name == o.name; }))
        op({{"op", "remove_attr"}, {"id", m.dom}, {"name", o.name}});
    m.attrs = v.attrs();
  }

  // Compares with the value last rendered, not with what the page holds now: text the user has
  // typed stays while the component keeps giving the same value. A property no longer given is
  // sent as null, and the page decides what that resets.
  void patch_props(Mounted& m, const Node& v) {
    for (auto& p : v.props()) {
      auto old = std::find_if(m.props.begin(), m.props.end(), [&](const Prop& o) { return o.name == p.name; });
      if (old == m.props.end() || !(old->value == p.value))
        op({{"op", "prop"}, {"id", m.dom}, {"name", p.name}, {"value", p.value}});
    }
    for (auto& o : m.props)
      if (std::none_of(v.props().begin(), v.props().end(), [&](const Prop& p) { return p.name == o.name; }))
        op({{"op", "prop"}, {"id", m.dom}, {"name", o.name}, {"value", nullptr}});
    m.props = v.props();
  }

  void patch_listeners(Mounted& m, const Node& v) {
    for (auto& l : v.listeners()) {
      auto old = std::find_if(m.listeners.begin(), m.listeners.end(),
                              [&](const detail::ListenerSpec& o) { return o.kind == l.kind; });
      // A new closure alone needs no message: the page only knows the flags.
      if (old == m.listeners.end() || old->flags != l.flags || old->rules != l.rules) op_listen(m.dom, l);
    }
    for (auto& o : m.listeners)
      if (std::none_of(v.listeners().begin(), v.listeners().end(),
                       [&](const detail::ListenerSpec& l) { return l.kind == o.kind; }))
        op({{"op", "unlisten"}, {"id", m.dom}, {"event", event_name(o.kind)}});
    // Taken over even when no message was sent, because receive calls the closures stored here and
    // old ones would work with the previous render's captures.
    m.listeners = v.listeners();
  }

  void replace(std::unique_ptr<Mounted>& slot, const Node& v, Scope* owner) {
    // The position is read while the old entry is still in the tree. The new nodes go in front of
    // the old ones, which serve as the reference and are therefore removed only afterwards.
    uint32_t parent_dom = dom_parent(*slot);
    uint32_t before = first_dom(*slot);
    // The old entry showed nothing, so the place is found from what follows it.
    if (!before) before = next_dom_after(*slot);
    auto fresh = mount(v, slot->parent, owner);
    insert_dom(*fresh, parent_dom, before);
    unmount(std::move(slot), true);
    slot = std::move(fresh);
  }

  // Marks the children whose old positions form a longest increasing run:
  // they stay where they are, the others move.
  static std::vector<char> staying(const std::vector<long>& source) {
    // For source [2, 0, 1], the 0 replaces the 2 as the smallest tail, then the 1 extends the run.
    // The result keeps the second and third children, so one move is enough.
    std::vector<size_t> tails;  // index into source of the smallest tail per length
    std::vector<long> prev(source.size(), -1);
    for (size_t j = 0; j < source.size(); ++j) {
      // A newly mounted child has no old position and must be inserted in any case.
      if (source[j] < 0) continue;
      // Binary search for the first tail that is not smaller: this entry becomes the better tail
      // for that length or, past the end, starts a longer run.
      auto it = std::lower_bound(tails.begin(), tails.end(), source[j],
                                 [&](size_t t, long value) { return source[t] < value; });
      if (it != tails.begin()) prev[j] = static_cast<long>(*(it - 1));
      if (it == tails.end())
        tails.push_back(j);
      else
        *it = j;
    }
    std::vector<char> stays(source.size(), 0);
    if (tails.empty()) return stays;
    // Follows the links back from the end of the longest run and marks each member.
    for (long j = static_cast<long>(tails.back()); j >= 0; j = prev[static_cast<size_t>(j)])
      stays[static_cast<size_t>(j)] = 1;
    return stays;
  }

  void diff_children(Mounted& parent, const std::vector<Node>& nodes, Scope* owner) {
    auto& old = parent.children;
    size_t n = nodes.size();
    // Keyed children match by key (the first of duplicate keys only), the
    // others by their order among the unkeyed ones.
    std::unordered_map<std::string_view, size_t> keyed;
    std::vector<size_t> unkeyed;
    // The index views the keys stored in the old entries, so it is used only before those are
    // patched or removed.
    for (size_t i = 0; i < old.size(); ++i) {
      if (old[i]->key)
        keyed.try_emplace(*old[i]->key, i);
      else
        unkeyed.push_back(i);
    }
    // For each new child, the index of the old one it continues, or -1 if it must be mounted.
    std::vector<long> source(n, -1);
    std::vector<char> used(old.size(), 0);
    size_t next_unkeyed = 0;
    // Stays true only when the counts agree and each child keeps its index; then nothing has to
    // move.
    bool in_place = n == old.size();
    for (size_t j = 0; j < n; ++j) {
      long i = -1;
      if (auto& k = nodes[j].key_value()) {
        auto it = keyed.find(*k);
        // A second new node with the same key finds the old one used and is mounted afresh.
        if (it != keyed.end() && !used[it->second]) i = static_cast<long>(it->second);
      } else if (next_unkeyed < unkeyed.size()) {
        i = static_cast<long>(unkeyed[next_unkeyed++]);
      }
      if (i >= 0) used[static_cast<size_t>(i)] = 1;
      source[j] = i;
      if (i != static_cast<long>(j)) in_place = false;
    }
    if (in_place) {
      for (size_t j = 0; j < n; ++j) patch(old[j], nodes[j], owner);
      return;
    }
    bool is_element = parent.kind == Node::Kind::Element;
    // A fragment has no page node, so its children sit in the nearest element above and end in
    // front of whatever follows the fragment. In an element the last child is simply appended.
    uint32_t parent_dom = is_element ? parent.dom : dom_parent(parent);
    uint32_t anchor = is_element ? 0 : next_dom_after(parent);
    // The anchor lies outside this parent, so these removals cannot take it away.
    for (size_t i = 0; i < old.size(); ++i)
      if (!used[i]) unmount(std::move(old[i]), true);
    std::vector<std::unique_ptr<Mounted>> list(n);
    for (size_t j = 0; j < n; ++j)
      list[j] = source[j] >= 0 ? std::move(old[static_cast<size_t>(source[j])]) : mount(nodes[j], &parent, owner);
    parent.children = std::move(list);
    auto& kids = parent.children;
    auto stays = staying(source);
    uint32_t ref = anchor;
    // Walks from the back, so that the reference is already in its final place. From [a, b, c] to
    // [c, a, b], b and a stay and become the reference in turn, and c is inserted before a: one
    // operation in all.
    for (size_t j = n; j-- > 0;) {
      if (!stays[j]) insert_dom(*kids[j], parent_dom, ref);
      // A child that shows nothing leaves the reference as it is.
      if (uint32_t d = first_dom(*kids[j])) ref = d;
    }
    // Patched only once the order is right: a replacement deep inside looks for its neighbours in
    // the tree, which must by then agree with the page.
    for (size_t j = 0; j < n; ++j)
      if (source[j] >= 0) patch(kids[j], nodes[j], owner);
  }

  // ---- Unmounting --------------------------------------------------------------

  void unmount(std::unique_ptr<Mounted> m, bool remove_dom) {
    if (remove_dom) {
      // One removal per topmost node is enough, as the page drops what lies below it.
      std::vector<uint32_t> doms;
      top_doms(*m, doms);
      for (uint32_t d : doms) op({{"op", "remove"}, {"id", d}});
    }
    teardown(*m);
  }

  void teardown(Mounted& m) {
    // Inner components end first, so their drop callbacks run before those of the components
    // around them.
    for (auto& c : m.children) teardown(*c);
    if (m.kind == Node::Kind::Element) elements.erase(m.dom);
    if (m.kind == Node::Kind::Component && m.scope) {
      Scope& s = *m.scope;
      // Set before any callback runs: a signal written by a drop no longer queues this scope, and
      // a task spawned there is not filed with it.
      s.alive = false;
      // The list is detached first, since a task being destroyed may cancel another one and so
      // edit the scope's list.
      for (TaskId id : std::exchange(s.tasks, {})) {
        auto node = tasks.extract(id);
      }
      {
        // The scope is still current, so drop callbacks can find the contexts above them.
        InScope in(&s, nullptr);
        for (auto& d : std::exchange(s.drops, {})) d();
      }
      // Done explicitly because a running flush may still hold the scope. The hooks go after this,
      // last made first, so a later hook may rely on an earlier one until it is gone.
      s.clear_sources();
      while (!s.hooks.empty()) s.hooks.pop_back();
    }
  }

  // ---- Page messages -------------------------------------------------------------

  void receive(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) {
      std::fprintf(stderr, "sonivera: ui: unreadable message from the page\n");
      return;
    }
    const json::Value& msg = *parsed;
    const json::Value* t = msg.find("t");
    if (!t || !t->is_string()) return;
    const std::string& type = t->as_string();
    // A missing number, or one that is not unsigned, becomes 0, which matches nothing: elements
    // count from 2, requests and channels from 1.
    auto number = [&](const char* name) -> uint64_t {
      const json::Value* v = msg.find(name);
      return v && v->is_number() && v->as_number().kind == json::Number::Kind::U64 ? v->as_number().u : 0;
    };
    if (type == "event") {
      const json::Value* name = msg.find("event");
      if (!name || !name->is_string()) return;
      auto known = event_from_name(name->as_string());
      auto it = elements.find(static_cast<uint32_t>(number("node")));
      // Events of removed nodes, or of listeners removed since, are late.
      if (!known || it == elements.end()) return;
      EventKind kind = *known;
      Mounted* m = it->second;
      auto l = std::find_if(m->listeners.begin(), m->listeners.end(),
                            [&](const detail::ListenerSpec& s) { return s.kind == kind; });
      if (l == m->listeners.end() || !l->fn) return;
      static const json::Value empty = json::Object{};
      const json::Value* data = msg.find("data");
      EventData event = event_from_json(kind, data ? *data : empty);
      if (kind == EventKind::Drop) event.drag.paths = dropped.take(data ? *data : empty, "drop");
      // Only a change that carries a number may claim the chosen paths; one from a text field
      // leaves them for the file input's event.
      if (kind == EventKind::Change && data && data->find("chosen")) event.value.paths = chosen.take(*data, "chosen");
      // A copy, so the closure lives through the call even if the handler leads to the listener
      // list being replaced.
      auto fn = l->fn;
      InScope in(live(m->owner), nullptr);
      detail::Tracking none(nullptr);
      fn(event);
    } else if (type == "reply") {
      auto it = requests.find(number("id"));
      // The request was given up meanwhile, as when its channel was closed.
      if (it == requests.end()) return;
      auto fn = std::move(it->second);
      // Removed before the call: the callback runs once, and it may make new requests that
      // rearrange the map.
      requests.erase(it);
      fn(msg);
    } else if (type == "send") {
      auto it = channels.find(number("id"));
      if (it == channels.end()) return;
      ScriptChannel::State& st = *it->second;
      const json::Value* value = msg.find("value");
      json::Value v = value ? *value : json::Value();
      // A waiting receiver gets the value at once; otherwise it is kept until recv asks.
      if (st.waiting)
        std::exchange(st.waiting, std::nullopt)->resolve(std::move(v));
      else
        st.queue.push_back(std::move(v));
    } else if (type == "error") {
      const json::Value* m = msg.find("message");
      std::fprintf(stderr, "sonivera: ui: page: %s\n", m && m->is_string() ? m->as_string().c_str() : "unknown error");
    }
  }

  // Sends a message with a fresh number and keeps the callback for the reply bearing it. The
  // number replaces nothing the caller must supply: type and id are put in front and the other
  // members copied behind.
  uint64_t request(json::Object message, std::function<void(const json::Value&)> on_reply) {
    uint64_t id = next_request++;
    // Stored before the message is sent, so that a host answering at once finds the callback.
    requests[id] = std::move(on_reply);
    json::Object full{{"t", message.find("t") ? *message.find("t") : json::Value()}, {"id", id}};
    for (auto& [k, v] : message)
      if (k != "t") full.set(k, v);
    send_message(std::move(full));
    return id;
  }

  // Only ok with the value true counts as success. Any other reply is an error, with a fixed text
  // if the page gave none.
  static std::optional<Error> reply_error(const json::Value& reply) {
    const json::Value* ok = reply.find("ok");
    if (ok && ok->is_bool() && ok->as_bool()) return std::nullopt;
    const json::Value* e = reply.find("error");
    return Error(e && e->is_string() ? e->as_string() : "the page gave no answer");
  }

  Runtime* self;
  Host& host;
  Clock& clock;
  Executor executor;
  Mounted root;
  // Points into the tree: mount adds an entry and teardown takes it out, so none outlives its
  // element.
  std::unordered_map<uint32_t, Mounted*> elements;
  uint32_t next_id = kBody + 1;
  json::Array ops;
  bool in_flush = false;
  bool flush_scheduled = false;
  bool closing = false;
  std::optional<Node> pending_root;
  std::vector<std::weak_ptr<Scope>> dirty_scopes;
  std::vector<std::weak_ptr<detail::Observer>> stale_memos;
  std::vector<std::weak_ptr<detail::Effect>> pending_effects;
  std::vector<std::pair<uint32_t, std::function<void(Element)>>> mounted_calls;
  std::vector<std::string> deferred;
  struct TaskRecord {
    Task<void> task;
    Scope* owner = nullptr;
    bool started = false;
  };
  // Owns the coroutines: taking an entry out and letting it go destroys the task wherever it is
  // suspended.
  std::map<TaskId, TaskRecord> tasks;
  TaskId next_task = 1;
  uint64_t next_request = 1;
  std::unordered_map<uint64_t, std::function<void(const json::Value&)>> requests;
  // Plain pointers, kept valid by the channel's destructor, which takes its entry out.
  std::unordered_map<uint64_t, ScriptChannel::State*> channels;
  // The number is not used; channels hold weak pointers to it to see whether the runtime still
  // exists.
  std::shared_ptr<int> alive = std::make_shared<int>(0);
  // Paths the host knows and the page cannot (files dropped, files chosen
  // for a file input). The page numbers such events, so every listener of
  // one event gets the paths the host set before it, and a later one none.
  struct HostPaths {
    std::vector<std::filesystem::path> pending;
    uint64_t number = 0;
    std::vector<std::filesystem::path> taken;

    // Suppose paths are set and event 5 arrives. Its first listener moves them to taken, and a
    // second listener of event 5 gets the same list. Event 6 then finds pending empty and gets
    // none, unless the host has set new paths.
    std::vector<std::filesystem::path> take(const json::Value& data, const char* key) {
      const json::Value* n = data.find(key);
      const uint64_t at = n && n->is_number() && n->as_number().kind == json::Number::Kind::U64 ? n->as_number().u : 0;
      // Without a number, calls cannot be told to belong together, so each counts as an event of
      // its own.
      if (at == 0 || at != number) {
        number = at;
        taken = std::exchange(pending, {});
      }
      return taken;
    }
  };
  HostPaths dropped;
  HostPaths chosen;

};

// ---- Observers ---------------------------------------------------------------

void detail::Scope::mark_dirty() {
  // Only queues the scope; rendering here would run component code in the middle of someone's
  // write.
  if (!alive || dirty) return;
  dirty = true;
  rt->dirty_scopes.push_back(std::static_pointer_cast<Scope>(shared_from_this()));
  rt->schedule_flush();
}

void detail::Effect::mark_dirty() {
  // Whether the component still lives is checked by flush, so a queued effect of a removed one
  // does not run.
  if (pending) return;
  pending = true;
  rt->pending_effects.push_back(std::static_pointer_cast<Effect>(shared_from_this()));
  rt->schedule_flush();
}

namespace detail {

Executor* current_executor() { return tl_executor; }
void set_current_executor(Executor* executor) { tl_executor = executor; }

Executor& executor_or_die() {
  if (!tl_executor) {
    std::fprintf(stderr, "sonivera: ui: no runtime on this thread\n");
    std::abort();
  }
  return *tl_executor;
}

// Hands out the rendering component's next slot and advances the counter. An index equal to the
// list's size means that the slot has not been filled yet.
std::vector<std::unique_ptr<HookBase>>& hooks_for_call(size_t& index) {
  if (!tl_render) {
    std::fprintf(stderr, "sonivera: ui: a hook was called outside a component's render\n");
    std::abort();
  }
  index = tl_render->next_hook++;
  return tl_render->hooks;
}

void hook_order_fault(const char* type) {
  std::fprintf(stderr,
               "sonivera: ui: hook of type %s not found where expected (hooks must be called in the same order on "
               "every render)\n",
               type);
  std::abort();
}

void missing_context(const char* type) {
  std::fprintf(stderr, "sonivera: ui: no context of type %s above this component\n", type);
  std::abort();
}

// Files the value with the rendering component, so it must be called during a render; that
// component and those below it can find it.
void provide(std::type_index type, std::shared_ptr<void> value) {
  tl_render->contexts.emplace_back(type, std::move(value));
}

// Climbs from the current component, so the nearest one that provides the type wins. Returns null
// when none does.
std::shared_ptr<void> find_context(std::type_index type) {
  for (Scope* s = tl_scope ? tl_scope : tl_render; s; s = s->parent)
    for (auto& [t, v] : s->contexts)
      if (t == type) return v;
  return nullptr;
}

}  // namespace detail

namespace {

Runtime::Impl& impl_or_die() {
  if (!tl_impl) {
    std::fprintf(stderr, "sonivera: ui: no runtime on this thread\n");
    std::abort();
  }
  return *tl_impl;
}

}  // namespace

// ---- Runtime ---------------------------------------------------------------------

namespace {

// Makes a runtime the current one of the thread while it works, so that two
// runtimes on one thread (a test's two hosts) never mix their tasks.
class Enter {
 public:
  // The four pointers are saved and moved together; a mix would, for instance, file a task with
  // one runtime and start it on another's executor.
  Enter(Runtime* self, Runtime::Impl* impl)
      : runtime_(tl_runtime), impl_(tl_impl), executor_(tl_executor), scheduler_(detail::current_scheduler()) {
    tl_runtime = self;
    tl_impl = impl;
    tl_executor = &impl->executor;
    detail::set_current_scheduler(impl);
  }
  ~Enter() {
    tl_runtime = runtime_;
    tl_impl = impl_;
    tl_executor = executor_;
    detail::set_current_scheduler(scheduler_);
  }

 private:
  Runtime* runtime_;
  Runtime::Impl* impl_;
  Executor* executor_;
  detail::Scheduler* scheduler_;
};

}  // namespace

Runtime::Runtime(Host& host, Clock& clock) : impl_(std::make_unique<Impl>(this, host, clock)) {}
// Enter ends with this body, before impl_ is destroyed. Teardown thus runs with this runtime
// current, while Impl's destructor sees the pointers as they were before and decides from them who
// is current next.
Runtime::~Runtime() {
  Enter enter(this, impl_.get());
  impl_->shutdown();
}

void Runtime::mount(Node root) {
  // Stores the tree only; it is mounted by the next flush. A second call before that replaces the
  // first tree.
  impl_->pending_root = std::move(root);
  impl_->schedule_flush();
}

void Runtime::receive(std::string_view message) {
  Enter enter(this, impl_.get());
  impl_->receive(message);
}

void Runtime::set_dropped_paths(std::vector<std::filesystem::path> paths) {
  // Must be set before the page's drop message is received, as the first listener takes the list.
  // Unclaimed paths are replaced, not added to.
  impl_->dropped.pending = std::move(paths);
}

void Runtime::set_chosen_paths(std::vector<std::filesystem::path> paths) {
  impl_->chosen.pending = std::move(paths);
}

// Queued flushes and task starts run from here, so a change to a signal shows on the page only
// after the host has pumped.
void Runtime::pump() {
  Enter enter(this, impl_.get());
  // Bounded, so that work which keeps making work still lets the loop breathe.
  for (int i = 0; i < 10000; ++i)
    if (!impl_->executor.run_ready()) break;
}

void Runtime::with(const std::function<void()>& fn) {
  Enter enter(this, impl_.get());
  fn();
}

std::optional<TimePoint> Runtime::next_deadline() const { return impl_->executor.next_deadline(); }
Executor& Runtime::executor() { return impl_->executor; }
Clock& Runtime::clock() { return impl_->clock; }
Runtime* Runtime::current() { return tl_runtime; }

// ---- Hooks ---------------------------------------------------------------------------

void use_effect(std::function<void()> fn) {
  use_hook([&] {
    auto e = std::make_shared<detail::Effect>();
    e->rt = &impl_or_die();
    e->scope = tl_render;
    e->fn = std::move(fn);
    // Marked at creation so that it runs once without any change. As it is created during a
    // render, that run comes after the flush has sent the patch.
    e->mark_dirty();
    return e;
  });
}

void use_drop(std::function<void()> fn) {
  use_hook([&] {
    tl_render->drops.push_back(std::move(fn));
    return detail::DropMark{};
  });
}

// ---- Tasks ---------------------------------------------------------------------------

TaskId spawn(Task<void> task) {
  Runtime::Impl& rt = impl_or_die();
  TaskId id = rt.next_task++;
  Runtime::Impl* p = &rt;
  // The record is removed in a later step of the executor, so that the coroutine is not destroyed
  // from inside its own completion.
  task.handle().promise().on_done = [p, id] {
    p->executor.defer([p, id] {
      auto it = p->tasks.find(id);
      // Already cancelled, or removed with its component.
      if (it == p->tasks.end()) return;
      if (Scope* owner = it->second.owner) std::erase(owner->tasks, id);
      auto node = p->tasks.extract(it);
    });
  };
  // Outside a live component the task has no owner and lasts until it finishes, is cancelled or
  // the runtime ends.
  Scope* owner = Runtime::Impl::live(tl_scope);
  rt.tasks.emplace(id, Runtime::Impl::TaskRecord{std::move(task), owner, false});
  if (owner) owner->tasks.push_back(id);
  // Started from the executor, never inside the render or handler that made it.
  rt.executor.defer([p, id] {
    auto it = p->tasks.find(id);
    // A task cancelled before its first step is no longer in the map and does not start.
    if (it == p->tasks.end() || it->second.started) return;
    it->second.started = true;
    // Covers the task up to its first suspension, when resume returns and the previous component
    // is put back.
    InScope in(it->second.owner, nullptr);
    detail::Tracking none(nullptr);
    it->second.task.handle().resume();
  });
  return id;
}

void cancel(TaskId id) {
  Runtime::Impl& rt = impl_or_die();
  auto it = rt.tasks.find(id);
  // An unknown or finished task is left alone, so cancelling twice does nothing.
  if (it == rt.tasks.end()) return;
  if (Scope* owner = it->second.owner) std::erase(owner->tasks, id);
  // Leaves the map before it is destroyed, as destructors in the coroutine may call back into
  // spawn or cancel.
  auto node = rt.tasks.extract(it);
}

TimePoint now() { return impl_or_die().clock.now(); }
Sleep sleep_for(Duration d) {
  auto& ex = impl_or_die().executor;
  // The deadline is fixed by this call, not by the moment the result is awaited.
  return Sleep(ex, ex.now() + d);
}
Sleep sleep_until(TimePoint t) { return Sleep(impl_or_die().executor, t); }
Poster poster() { return impl_or_die().executor.poster(); }

// ---- Elements and scripts ----------------------------------------------------------

Future<Status> Element::focus() const {
  auto [future, completer] = make_future<Status>();
  Runtime::Impl* rt = tl_impl;
  // Answered here without asking the page, and unlike spawn it does not abort when the thread has
  // no runtime.
  if (!rt || !rt->elements.count(id_)) {
    completer.resolve(Error("the element is not on the page"));
    return std::move(future);
  }
  // The callback holds a copy of the completer, because std::function accepts only what can be
  // copied.
  rt->request(json::Object{{"t", "focus"}, {"node", id_}}, [completer = completer](const json::Value& reply) {
    if (auto e = Runtime::Impl::reply_error(reply))
      completer.resolve(std::move(*e));
    else
      completer.resolve(Status{});
  });
  return std::move(future);
}

Future<Result<Rect>> Element::client_rect() const {
  auto [future, completer] = make_future<Result<Rect>>();
  Runtime::Impl* rt = tl_impl;
  if (!rt || !rt->elements.count(id_)) {
    completer.resolve(Error("the element is not on the page"));
    return std::move(future);
  }
  rt->request(json::Object{{"t", "rect"}, {"node", id_}}, [completer = completer](const json::Value& reply) {
    if (auto e = Runtime::Impl::reply_error(reply)) {
      completer.resolve(std::move(*e));
      return;
    }
    const json::Value* v = reply.find("value");
    auto num = [&](const char* k) {
      const json::Value* n = v ? v->find(k) : nullptr;
      // A missing or non-numeric member counts as 0; only a missing rectangle is an error.
      return n && n->is_number() ? n->as_number().as_double() : 0.0;
    };
    if (!v || !v->is_object()) {
      completer.resolve(Error("the page gave no rectangle"));
      return;
    }
    completer.resolve(Rect{num("x"), num("y"), num("width"), num("height")});
  });
  return std::move(future);
}

void run_script(std::string js) {
  // Id 0 tells the page that nobody waits: it sends no reply, and a failure comes back as an error
  // message that receive prints.
  impl_or_die().send_message(json::Object{{"t", "eval"}, {"id", 0}, {"js", std::move(js)}});
}

Future<Result<json::Value>> eval(std::string js) {
  auto [future, completer] = make_future<Result<json::Value>>();
  impl_or_die().request(json::Object{{"t", "eval"}, {"js", std::move(js)}}, [completer = completer](const json::Value& reply) {
    if (auto e = Runtime::Impl::reply_error(reply)) {
      completer.resolve(std::move(*e));
      return;
    }
    const json::Value* v = reply.find("value");
    completer.resolve(v ? *v : json::Value());
  });
  return std::move(future);
}

ScriptChannel::ScriptChannel(std::shared_ptr<State> state) : state_(std::move(state)) {}
ScriptChannel::ScriptChannel(ScriptChannel&&) noexcept = default;
// The old state moves into a local channel, whose destructor takes the old script out of the
// runtime's maps. Just overwriting the pointer would leave a stale entry in channels.
ScriptChannel& ScriptChannel::operator=(ScriptChannel&& other) noexcept {
  if (this != &other) {
    ScriptChannel dropped(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

ScriptChannel::~ScriptChannel() {
  // A moved-from channel has no state, and after the runtime's end there are no maps left to
  // clean.
  if (!state_ || state_->runtime_alive.expired()) return;
  state_->rt->channels.erase(state_->id);
  // With both entries gone, later values and the final reply are dropped on arrival; the script
  // itself is not stopped in the page.
  state_->rt->requests.erase(state_->id);
}

Future<Result<json::Value>> ScriptChannel::recv() {
  auto [future, completer] = make_future<Result<json::Value>>();
  // Queued values come before the end: if a script sends two values and finishes, two calls return
  // them and the third gets the error.
  if (!state_->queue.empty()) {
    completer.resolve(std::move(state_->queue.front()));
    state_->queue.pop_front();
  } else if (state_->ended) {
    completer.resolve(state_->failure ? *state_->failure : Error("the script has ended"));
  } else {
    state_->waiting = completer;
  }
  return std::move(future);
}

ScriptChannel open_script(std::string js) {
  Runtime::Impl& rt = impl_or_die();
  auto state = std::make_shared<ScriptChannel::State>();
  state->runtime_alive = rt.alive;
  state->rt = &rt;
  ScriptChannel::State* raw = state.get();
  // The reply callback holds the state weakly, so that a request still open does not keep a closed
  // channel's state alive.
  std::weak_ptr<ScriptChannel::State> weak = state;
  state->id = rt.request(json::Object{{"t", "eval"}, {"js", std::move(js)}}, [weak](const json::Value& reply) {
    auto st = weak.lock();
    if (!st) return;
    st->ended = true;
    if (auto e = Runtime::Impl::reply_error(reply)) st->failure = std::move(*e);
    // Only a receiver already waiting is told here; later calls to recv see ended for themselves.
    if (st->waiting && st->queue.empty())
      std::exchange(st->waiting, std::nullopt)->resolve(st->failure ? *st->failure : Error("the script has ended"));
  });
  rt.channels[state->id] = raw;
  return ScriptChannel(std::move(state));
}

}  // namespace ui
