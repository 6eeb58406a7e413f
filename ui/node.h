// The virtual DOM that components return: elements with attributes,
// properties and listeners, text, fragments, empty placeholders and child
// components. Builders chain: div().cls("app").on_click(f).children(a, b).
// Text given here only ever reaches the page as a text node or an attribute
// value; there is no way to pass HTML.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/json_value.h"
#include "ui/events.h"

namespace ui {

class Node;

// A mounted element, for focus and measurement (see runtime.h).
class Element;

// A callback property of a component. Callbacks compare equal whatever they
// hold, so passing a fresh closure does not re-render the child; a callback
// must therefore not capture values that change between renders (pass those
// as properties; capture handles such as signals).
template <class... A>
class Callback {
 public:
  Callback() = default;
  template <class F>
    requires std::invocable<F&, A...> && (!std::same_as<std::decay_t<F>, Callback>)
  Callback(F f) : fn_(std::make_shared<std::function<void(A...)>>(std::move(f))) {}

  void operator()(A... a) const {
    if (fn_) (*fn_)(std::forward<A>(a)...);
  }
  explicit operator bool() const { return fn_ != nullptr; }
  bool operator==(const Callback&) const { return true; }

 private:
  std::shared_ptr<std::function<void(A...)>> fn_;
};

namespace detail {

struct ComponentBase {
  virtual ~ComponentBase() = default;
  virtual Node render() const = 0;
  // Same function and equal properties: the child need not render again.
  virtual bool same_type(const ComponentBase& other) const = 0;
  virtual bool same_props(const ComponentBase& other) const = 0;
  virtual const char* name() const = 0;
};

template <class P>
struct ComponentOf final : ComponentBase {
  ComponentOf(Node (*f)(const P&), P p) : fn(f), props(std::move(p)) {}
  Node render() const override;
  bool same_type(const ComponentBase& other) const override {
    auto* o = dynamic_cast<const ComponentOf*>(&other);
    return o && o->fn == fn;
  }
  bool same_props(const ComponentBase& other) const override {
    auto* o = dynamic_cast<const ComponentOf*>(&other);
    return o && o->fn == fn && o->props == props;
  }
  const char* name() const override { return typeid(P).name(); }
  Node (*fn)(const P&);
  P props;
};

struct NoProps {
  bool operator==(const NoProps&) const = default;
};

struct ListenerSpec {
  EventKind kind;
  ListenFlags flags;
  std::vector<KeyRule> rules;  // key-down only
  std::function<void(const EventData&)> fn;
};

}  // namespace detail

struct Attr {
  std::string name;
  std::string value;
  bool operator==(const Attr&) const = default;
};

struct Prop {
  std::string name;
  sonivera::json::Value value;
  bool operator==(const Prop&) const = default;
};

// Whether an attribute may reach the page: never a handler ("on…"), never
// markup (`srcdoc`), never an address that runs script ("javascript:" and
// the like in `href`, `src`, `action`…), whatever text a view puts there.
bool allowed_attribute(std::string_view name, std::string_view value);

// The DOM properties a node may set. Properties that take markup
// (innerHTML and the like) are not among them.
bool allowed_property(std::string_view name);

class Node {
 public:
  enum class Kind : uint8_t { Empty, Text, Element, Fragment, Component };

  Node() = default;  // an empty placeholder

  // Builders of every kind. The chained setters return the node by value,
  // so `n = std::move(n).cls("x")` is safe when building step by step.
  static Node element(std::string tag);
  static Node svg_element(std::string tag);
  static Node text(std::string text);
  static Node fragment(std::vector<Node> children);

  // Keys: siblings with keys are matched by key, so they keep their state
  // when reordered; a new key mounts afresh.
  Node key(std::string k) &&;

  // Attributes, in the order given; a repeated name keeps the last value.
  // Attributes allowed_attribute refuses are dropped: handlers go through
  // listeners, and no value may carry script or markup.
  Node attr(std::string name, std::string value) &&;
  // Sets the attribute when `on` holds, with an empty value (disabled, muted).
  Node flag_attr(std::string name, bool on) &&;
  Node cls(std::string value) && { return std::move(*this).attr("class", std::move(value)); }
  Node id(std::string value) && { return std::move(*this).attr("id", std::move(value)); }
  Node style(std::string value) && { return std::move(*this).attr("style", std::move(value)); }
  Node title(std::string value) && { return std::move(*this).attr("title", std::move(value)); }
  // A DOM property rather than an attribute, such as an input's `value`;
  // only the names allowed_property accepts.
  Node prop(std::string name, sonivera::json::Value value) &&;

  // Listeners. One per event and element; flags are applied in the page.
  Node on(EventKind kind, std::function<void(const EventData&)> fn, ListenFlags flags = {}) &&;
  Node on_click(std::function<void(const MouseEvent&)> fn, ListenFlags flags = {}) &&;
  Node on_dblclick(std::function<void(const MouseEvent&)> fn, ListenFlags flags = {}) &&;
  Node on_mousedown(std::function<void(const MouseEvent&)> fn, ListenFlags flags = {}) &&;
  Node on_mousemove(std::function<void(const MouseEvent&)> fn, ListenFlags flags = {}) &&;
  Node on_mouseup(std::function<void(const MouseEvent&)> fn, ListenFlags flags = {}) &&;
  Node on_mouseleave(std::function<void(const MouseEvent&)> fn, ListenFlags flags = {}) &&;
  Node on_mouseenter(std::function<void(const MouseEvent&)> fn, ListenFlags flags = {}) &&;
  // The secondary button's menu: declare `prevent` where the page's own
  // menu must not open.
  Node on_contextmenu(std::function<void(const MouseEvent&)> fn, ListenFlags flags = {}) &&;
  Node on_wheel(std::function<void(const WheelEvent&)> fn, ListenFlags flags = {}) &&;
  // Key down: `rules` decide in the page which keys have their default
  // prevented (or propagation stopped); every key still reaches `fn`.
  Node on_keydown(std::function<void(const KeyEvent&)> fn, std::vector<KeyRule> rules = {},
                    ListenFlags flags = {}) &&;
  Node on_input(std::function<void(const ValueEvent&)> fn, ListenFlags flags = {}) &&;
  Node on_change(std::function<void(const ValueEvent&)> fn, ListenFlags flags = {}) &&;
  Node on_blur(std::function<void()> fn) &&;
  Node on_loadedmetadata(std::function<void()> fn) &&;
  Node on_error(std::function<void()> fn) &&;
  Node on_resize(std::function<void()> fn) &&;
  // Drag events. Whatever is dragged is dropped only where the dragenter
  // and dragover that reached it had their default prevented (the engine
  // refuses the drop for a while after a dragenter that was not), so a drop
  // zone declares `prevent` on those and on drop.
  Node on_dragenter(std::function<void(const DragEvent&)> fn, ListenFlags flags = {}) &&;
  Node on_dragover(std::function<void(const DragEvent&)> fn, ListenFlags flags = {}) &&;
  Node on_dragleave(std::function<void(const DragEvent&)> fn, ListenFlags flags = {}) &&;
  Node on_drop(std::function<void(const DragEvent&)> fn, ListenFlags flags = {}) &&;
  // Called once the element is on the page (its creation was sent).
  Node on_mounted(std::function<void(Element)> fn) &&;

  // Children: nodes, vectors of nodes (each one fragment, so a list keeps
  // its place among its siblings), optional nodes (an empty placeholder when
  // absent) and strings (text).
  template <class... C>
  Node children(C&&... c) && {
    (add_child(std::forward<C>(c)), ...);
    return std::move(*this);
  }
  void add_child(Node child);
  void add_child(std::vector<Node> list);
  void add_child(std::optional<Node> maybe);
  void add_child(std::string text);
  void add_child(const char* text) { add_child(std::string(text)); }

  Kind kind() const { return kind_; }
  const std::string& tag() const { return tag_; }
  bool svg() const { return svg_; }
  const std::string& text_value() const { return text_; }
  const std::optional<std::string>& key_value() const { return key_; }
  const std::vector<Attr>& attrs() const { return attrs_; }
  const std::vector<Prop>& props() const { return props_; }
  const std::vector<Node>& child_nodes() const { return children_; }
  std::vector<Node>& child_nodes() { return children_; }
  const std::vector<detail::ListenerSpec>& listeners() const { return listeners_; }
  const std::function<void(Element)>& mounted_fn() const { return on_mounted_; }
  const std::shared_ptr<const detail::ComponentBase>& component_spec() const { return component_; }

  static Node component_node(std::shared_ptr<const detail::ComponentBase> spec);

  // Structural equality, so that a node can be a component's property (a
  // window's content): listeners compare by event and flags, not by closure,
  // in the spirit of Callback.
  bool operator==(const Node& other) const;

 private:
  void set_attr(std::string name, std::string value);
  void add_listener(detail::ListenerSpec spec);

  Kind kind_ = Kind::Empty;
  bool svg_ = false;
  std::optional<std::string> key_;
  std::string tag_;
  std::string text_;
  std::vector<Attr> attrs_;
  std::vector<Prop> props_;
  std::vector<detail::ListenerSpec> listeners_;
  std::function<void(Element)> on_mounted_;
  std::vector<Node> children_;
  std::shared_ptr<const detail::ComponentBase> component_;
};

template <class P>
Node detail::ComponentOf<P>::render() const {
  return fn(props);
}

// A child component: a function of its properties, which must compare with
// ==. The child renders again only when its properties changed or a value it
// read changed.
template <class P>
Node component(Node (*fn)(const P&), P props) {
  return Node::component_node(std::make_shared<detail::ComponentOf<P>>(fn, std::move(props)));
}
Node component(Node (*fn)());

// Shorthands for the elements the views use.
inline Node el(std::string tag) { return Node::element(std::move(tag)); }
inline Node text(std::string t) { return Node::text(std::move(t)); }
inline Node fragment(std::vector<Node> children) { return Node::fragment(std::move(children)); }
inline Node div() { return el("div"); }
inline Node span() { return el("span"); }
inline Node button() { return el("button"); }
inline Node input() { return el("input"); }
inline Node video() { return el("video"); }
inline Node style_element(std::string css) { return el("style").children(Node::text(std::move(css))); }

}  // namespace ui
