/*
 * Builds the virtual DOM nodes that components return and compares them. A static builder fixes
 * the node's kind, then chained setters fill it in place and hand it on by move. Attributes and
 * properties pass allowed_attribute or allowed_property first, and a refused one is reported on
 * stderr and dropped. Typed listener setters wrap their callback into one that takes EventData, so
 * all listeners are stored in a single form, at most one per event kind. Equality looks at
 * structure and treats closures as equal.
 */
#include "ui/node.h"

#include <cstdio>

namespace ui {
namespace {

// A component without properties, identified by its function pointer alone. Two nodes made from
// the same function therefore have equal props as well, which is why same_props just asks
// same_type.
struct PlainComponent final : detail::ComponentBase {
  explicit PlainComponent(Node (*f)()) : fn(f) {}
  Node render() const override { return fn(); }
  bool same_type(const ComponentBase& other) const override {
    auto* o = dynamic_cast<const PlainComponent*>(&other);
    return o && o->fn == fn;
  }
  bool same_props(const ComponentBase& other) const override { return same_type(other); }
  const char* name() const override { return "component"; }
  Node (*fn)();
};

// Folds only A to Z, independent of the locale; other bytes pass unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Browsers ignore white space and control characters around and inside a
// URL's scheme, and its letter case: "  Java\tScript:" is still script.
bool script_address(std::string_view value) {
  // Collects the scheme as a browser would see it, lowercased and without characters up to 0x20.
  // The unsigned cast matters where char is signed: bytes from 0x80 up would otherwise be negative
  // and be skipped as control characters.
  std::string scheme;
  for (char c : value) {
    if (static_cast<unsigned char>(c) <= 0x20) continue;
    scheme += ascii_lower(c);
    // Stops after the colon, or at 17 characters when none has come: the longest scheme compared
    // below has 11, so reading on could not change the answer.
    if (c == ':' || scheme.size() > 16) break;
  }
  if (scheme == "javascript:" || scheme == "vbscript:") return true;
  // A data address of a document is a page of its own, script included.
  if (scheme != "data:") return false;
  // Here the scheme ended in a colon, so find succeeds. The media type runs to the first ';' or
  // ',': "data:text/html,x" gives "text/html" and counts as script, "data:image/png;base64,x"
  // gives "image/png" and does not. An empty type, as in "data:,x", does not count either.
  std::string type;
  for (char c : value.substr(value.find(':') + 1)) {
    if (static_cast<unsigned char>(c) <= 0x20) continue;
    if (c == ';' || c == ',') break;
    type += ascii_lower(c);
  }
  return type != "" && type.rfind("image/", 0) != 0 && type.rfind("audio/", 0) != 0 && type.rfind("video/", 0) != 0;
}


// Selects the part of EventData a typed callback wants, such as &EventData::mouse for on_click.
// The wrapper is never empty itself, so `fn` must hold a callable: calling an empty std::function
// throws.
template <class E, class F>
std::function<void(const EventData&)> adapt(F fn, E EventData::*member) {
  return [fn = std::move(fn), member](const EventData& d) { fn(d.*member); };
}

}  // namespace

// The name alone decides for "on" prefixes and srcdoc, in any letter case. The value is examined
// only for the address names listed; other names pass with whatever value they have.
bool allowed_attribute(std::string_view name, std::string_view value) {
  if (name.size() >= 2 && ascii_lower(name[0]) == 'o' && ascii_lower(name[1]) == 'n') return false;
  if (iequals(name, "srcdoc")) return false;
  static constexpr std::string_view kAddresses[] = {"href", "src", "action", "formaction", "xlink:href", "poster",
                                                    "data", "background", "cite", "ping"};
  for (auto a : kAddresses)
    if (iequals(name, a)) return !script_address(value);
  return true;
}

// Unlike attribute names, these compare with letter case, as DOM property names do: "currentTime"
// passes, "currenttime" is refused.
bool allowed_property(std::string_view name) {
  static constexpr std::string_view kAllowed[] = {"value",  "checked",     "selected",  "disabled",  "muted",
                                                  "volume", "currentTime", "scrollTop", "scrollLeft", "indeterminate"};
  for (auto a : kAllowed)
    if (a == name) return true;
  return false;
}

Node Node::element(std::string tag) {
  Node n;
  n.kind_ = Kind::Element;
  n.tag_ = std::move(tag);
  return n;
}

Node Node::svg_element(std::string tag) {
  Node n = element(std::move(tag));
  n.svg_ = true;
  return n;
}

Node Node::text(std::string text) {
  Node n;
  n.kind_ = Kind::Text;
  n.text_ = std::move(text);
  return n;
}

Node Node::fragment(std::vector<Node> children) {
  Node n;
  n.kind_ = Kind::Fragment;
  n.children_ = std::move(children);
  return n;
}

// The spec must not be null, since operator== dereferences it when two component nodes hold
// different pointers.
Node Node::component_node(std::shared_ptr<const detail::ComponentBase> spec) {
  Node n;
  n.kind_ = Kind::Component;
  n.component_ = std::move(spec);
  return n;
}

Node component(Node (*fn)()) { return Node::component_node(std::make_shared<PlainComponent>(fn)); }

// Like the other chained setters, this works on an rvalue: it changes the node in place and moves
// it out, so a chain copies no subtree. A named node must be assigned back from the result.
Node Node::key(std::string k) && {
  key_ = std::move(k);
  return std::move(*this);
}

// A repeated name keeps its first position and takes the new value: class "a", id "x", class "b"
// ends as class "b", id "x". A refused value leaves any earlier one in place.
void Node::set_attr(std::string name, std::string value) {
  if (!allowed_attribute(name, value)) {
    std::fprintf(stderr, "sonivera: ui: attribute %s refused\n", name.c_str());
    return;
  }
  for (auto& a : attrs_)
    if (a.name == name) {
      a.value = std::move(value);
      return;
    }
  attrs_.push_back({std::move(name), std::move(value)});
}

Node Node::attr(std::string name, std::string value) && {
  set_attr(std::move(name), std::move(value));
  return std::move(*this);
}

// When `on` is false nothing happens; an attribute set earlier in the chain is not removed.
Node Node::flag_attr(std::string name, bool on) && {
  if (on) set_attr(std::move(name), "");
  return std::move(*this);
}

// Follows set_attr: a refused name leaves the node as it was, and a repeated one overwrites the
// value in place.
Node Node::prop(std::string name, sonivera::json::Value value) && {
  if (!allowed_property(name)) {
    std::fprintf(stderr, "sonivera: ui: property %s refused\n", name.c_str());
    return std::move(*this);
  }
  for (auto& p : props_)
    if (p.name == name) {
      p.value = std::move(value);
      return std::move(*this);
    }
  props_.push_back({std::move(name), std::move(value)});
  return std::move(*this);
}

// A second listener for the same kind replaces the whole first one, with its flags and rules; the
// two callbacks are not combined.
void Node::add_listener(detail::ListenerSpec spec) {
  for (auto& l : listeners_)
    if (l.kind == spec.kind) {
      l = std::move(spec);
      return;
    }
  listeners_.push_back(std::move(spec));
}

// Stores an empty rule table, so calling this with KeyDown after on_keydown also discards the
// rules given there.
Node Node::on(EventKind kind, std::function<void(const EventData&)> fn, ListenFlags flags) && {
  add_listener({kind, flags, {}, std::move(fn)});
  return std::move(*this);
}

// Each typed setter must pair its kind with the member event_from_json fills for that kind.
// Pairing Wheel with &EventData::mouse would compile for a mouse callback, yet deliver only
// default values.
Node Node::on_click(std::function<void(const MouseEvent&)> fn, ListenFlags flags) && {
  return std::move(*this).on(EventKind::Click, adapt(std::move(fn), &EventData::mouse), flags);
}
Node Node::on_dblclick(std::function<void(const MouseEvent&)> fn, ListenFlags flags) && {
  return std::move(*this).on(EventKind::DblClick, adapt(std::move(fn), &EventData::mouse), flags);
}
Node Node::on_mousedown(std::function<void(const MouseEvent&)> fn, ListenFlags flags) && {
  return std::move(*this).on(EventKind::MouseDown, adapt(std::move(fn), &EventData::mouse), flags);
}
Node Node::on_mousemove(std::function<void(const MouseEvent&)> fn, ListenFlags flags) && {
  return std::move(*this).on(EventKind::MouseMove, adapt(std::move(fn), &EventData::mouse), flags);
}
Node Node::on_mouseup(std::function<void(const MouseEvent&)> fn, ListenFlags flags) && {
  return std::move(*this).on(EventKind::MouseUp, adapt(std::move(fn), &EventData::mouse), flags);
}
Node Node::on_mouseleave(std::function<void(const MouseEvent&)> fn, ListenFlags flags) && {
  return std::move(*this).on(EventKind::MouseLeave, adapt(std::move(fn), &EventData::mouse), flags);
}
Node Node::on_mouseenter(std::function<void(const MouseEvent&)> fn, ListenFlags flags) && {
  return std::move(*this).on(EventKind::MouseEnter, adapt(std::move(fn), &EventData::mouse), flags);
}
Node Node::on_contextmenu(std::function<void(const MouseEvent&)> fn, ListenFlags flags) && {
  return std::move(*this).on(EventKind::ContextMenu, adapt(std::move(fn), &EventData::mouse), flags);
}
Node Node::on_wheel(std::function<void(const WheelEvent&)> fn, ListenFlags flags) && {
  return std::move(*this).on(EventKind::Wheel, adapt(std::move(fn), &EventData::wheel), flags);
}
// Goes to add_listener directly, because `on` has no way to pass the rules.
Node Node::on_keydown(std::function<void(const KeyEvent&)> fn, std::vector<KeyRule> rules, ListenFlags flags) && {
  add_listener({EventKind::KeyDown, flags, std::move(rules), adapt(std::move(fn), &EventData::key)});
  return std::move(*this);
}
Node Node::on_input(std::function<void(const ValueEvent&)> fn, ListenFlags flags) && {
  return std::move(*this).on(EventKind::Input, adapt(std::move(fn), &EventData::value), flags);
}
Node Node::on_change(std::function<void(const ValueEvent&)> fn, ListenFlags flags) && {
  return std::move(*this).on(EventKind::Change, adapt(std::move(fn), &EventData::value), flags);
}

namespace {
// For kinds whose message has no data; the EventData argument is ignored.
std::function<void(const EventData&)> plain(std::function<void()> fn) {
  return [fn = std::move(fn)](const EventData&) { fn(); };
}
}  // namespace

// This and the next three setters take no flags: their kinds neither bubble nor can be cancelled,
// so stop and prevent would have nothing to act on.
Node Node::on_blur(std::function<void()> fn) && { return std::move(*this).on(EventKind::Blur, plain(std::move(fn))); }
Node Node::on_loadedmetadata(std::function<void()> fn) && {
  return std::move(*this).on(EventKind::LoadedMetadata, plain(std::move(fn)));
}
Node Node::on_error(std::function<void()> fn) && {
  return std::move(*this).on(EventKind::MediaError, plain(std::move(fn)));
}
Node Node::on_resize(std::function<void()> fn) && {
  return std::move(*this).on(EventKind::Resize, plain(std::move(fn)));
}
Node Node::on_dragenter(std::function<void(const DragEvent&)> fn, ListenFlags flags) && {
  return std::move(*this).on(EventKind::DragEnter, adapt(std::move(fn), &EventData::drag), flags);
}
Node Node::on_dragover(std::function<void(const DragEvent&)> fn, ListenFlags flags) && {
  return std::move(*this).on(EventKind::DragOver, adapt(std::move(fn), &EventData::drag), flags);
}
Node Node::on_dragleave(std::function<void(const DragEvent&)> fn, ListenFlags flags) && {
  return std::move(*this).on(EventKind::DragLeave, adapt(std::move(fn), &EventData::drag), flags);
}
Node Node::on_drop(std::function<void(const DragEvent&)> fn, ListenFlags flags) && {
  return std::move(*this).on(EventKind::Drop, adapt(std::move(fn), &EventData::drag), flags);
}
// Kept apart from the listeners, as it is not a page event. A later call replaces the earlier
// function.
Node Node::on_mounted(std::function<void(Element)> fn) && {
  on_mounted_ = std::move(fn);
  return std::move(*this);
}

// Order counts for attributes, properties, listeners and children alike: a node with click then
// input listeners differs from one with input then click. For the mounted callback only its
// presence is compared. Children compare recursively through this same operator.
bool Node::operator==(const Node& o) const {
  if (kind_ != o.kind_ || svg_ != o.svg_ || key_ != o.key_ || tag_ != o.tag_ || text_ != o.text_ || attrs_ != o.attrs_ ||
      props_ != o.props_ || children_ != o.children_ || listeners_.size() != o.listeners_.size() ||
      static_cast<bool>(on_mounted_) != static_cast<bool>(o.on_mounted_))
    return false;
  for (size_t i = 0; i < listeners_.size(); ++i) {
    const auto &a = listeners_[i], &b = o.listeners_[i];
    if (a.kind != b.kind || a.flags != b.flags || a.rules != b.rules) return false;
  }
  // A shared spec is equal without looking further; otherwise same_props compares function and
  // properties.
  if (kind_ == Kind::Component) return component_ == o.component_ || component_->same_props(*o.component_);
  return true;
}

// Every overload appends exactly one entry, so later siblings keep their index. With children(a,
// absent, b), the absent optional becomes an Empty node and b stays at index 2; a vector that
// grows does so inside its own fragment.
void Node::add_child(Node child) { children_.push_back(std::move(child)); }
void Node::add_child(std::vector<Node> list) { children_.push_back(fragment(std::move(list))); }
void Node::add_child(std::optional<Node> maybe) { children_.push_back(maybe ? std::move(*maybe) : Node()); }
void Node::add_child(std::string t) { children_.push_back(text(std::move(t))); }

}  // namespace ui
