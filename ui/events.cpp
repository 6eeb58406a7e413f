/*
 * Translates between the messages of the page and the event types of C++. An incoming event name
 * becomes an EventKind through event_from_name, and event_from_json then reads the message's data
 * object into the one EventData member that belongs to that kind. In the other direction,
 * rules_to_json writes a key-down listener's table for the page, while match_rules applies the
 * same kind of table here. The classification functions are plain lookups on the kind; nothing
 * here holds mutable state.
 */
#include "ui/events.h"

#include <algorithm>
#include <array>

#include "core/saturate.h"

namespace ui {
namespace json = sonivera::json;
namespace {

// Paired with kKinds by index, so both tables must change together. The order is not that of the
// enum: "error" is at index 11, where the enum has LoadedMetadata, so a kind cannot be used as an
// index.
constexpr std::array<std::string_view, 20> kNames = {
    "click",   "dblclick", "mousedown", "mousemove", "mouseup",  "mouseleave",     "wheel",
    "keydown", "input",    "change",    "blur",      "error",    "loadedmetadata", "resize",
    "dragover", "dragleave", "drop",    "mouseenter", "contextmenu", "dragenter",
};
constexpr std::array<EventKind, 20> kKinds = {
    EventKind::Click,   EventKind::DblClick, EventKind::MouseDown, EventKind::MouseMove,  EventKind::MouseUp,
    EventKind::MouseLeave, EventKind::Wheel, EventKind::KeyDown,   EventKind::Input,      EventKind::Change,
    EventKind::Blur,    EventKind::MediaError, EventKind::LoadedMetadata, EventKind::Resize,
    EventKind::DragOver, EventKind::DragLeave, EventKind::Drop, EventKind::MouseEnter, EventKind::ContextMenu,
    EventKind::DragEnter,
};

// These three readers turn a missing field or one of another type into 0, false or an empty
// string, so an incomplete message still yields a complete event.
double number(const json::Value* v) { return v && v->is_number() ? v->as_number().as_double() : 0.0; }
bool flag(const json::Value* v) { return v && v->is_bool() && v->as_bool(); }
std::string text(const json::Value* v) { return v && v->is_string() ? v->as_string() : std::string(); }

Modifiers modifiers(const json::Value& d) {
  return {flag(d.find("shift")), flag(d.find("alt")), flag(d.find("ctrl")), flag(d.find("meta"))};
}

// For Held and NotHeld, the two comparisons must agree: NotHeld with the modifier up gives false
// == false, which passes.
bool need_ok(Need need, bool held) { return need == Need::Any || (need == Need::Held) == held; }

const char* need_name(Need n) {
  switch (n) {
    case Need::Any: return "any";
    case Need::Held: return "held";
    case Need::NotHeld: return "not";
  }
  return "any";
}

bool listed(const std::vector<std::string>& list, std::string_view v) {
  return list.empty() || std::find(list.begin(), list.end(), v) != list.end();
}

}  // namespace

std::string_view event_name(EventKind kind) {
  for (size_t i = 0; i < kKinds.size(); ++i)
    if (kKinds[i] == kind) return kNames[i];
  return "";
}

std::optional<EventKind> event_from_name(std::string_view name) {
  for (size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return kKinds[i];
  return std::nullopt;
}

// A kind not listed here counts as bubbling, so a new one that stays on its element has to be
// added.
bool event_bubbles(EventKind kind) {
  switch (kind) {
    case EventKind::MouseEnter:
    case EventKind::MouseLeave:
    case EventKind::Blur:
    case EventKind::LoadedMetadata:
    case EventKind::MediaError:
    case EventKind::Resize: return false;
    default: return true;
  }
}

// Wheel is left out because its data goes to EventData::wheel; event_from_json uses this test to
// choose the member to fill.
bool is_mouse_event(EventKind kind) {
  return kind == EventKind::Click || kind == EventKind::DblClick || kind == EventKind::MouseDown ||
         kind == EventKind::MouseMove || kind == EventKind::MouseUp || kind == EventKind::MouseEnter ||
         kind == EventKind::MouseLeave || kind == EventKind::ContextMenu;
}

bool is_drag_event(EventKind kind) {
  return kind == EventKind::DragEnter || kind == EventKind::DragOver || kind == EventKind::DragLeave ||
         kind == EventKind::Drop;
}

// As in the page: entering and leaving cannot be cancelled, nor can
// dragleave, the one such drag event.
bool event_cancelable(EventKind kind) {
  return (is_mouse_event(kind) && kind != EventKind::MouseEnter && kind != EventKind::MouseLeave) ||
         kind == EventKind::Wheel ||
         kind == EventKind::KeyDown || kind == EventKind::DragEnter || kind == EventKind::DragOver ||
         kind == EventKind::Drop;
}

// Every condition has to hold, and codes and keys compare exactly, letter case included. A rule
// with keys {"z"}, command Held and shift NotHeld matches "z" with Control or Meta, but not once
// Shift is down.
bool rule_matches(const KeyRule& rule, std::string_view key, std::string_view code, const Modifiers& mods) {
  return listed(rule.codes, code) && listed(rule.keys, key) && need_ok(rule.command, mods.command()) &&
         need_ok(rule.shift, mods.shift) && need_ok(rule.alt, mods.alt);
}

// The result points into `rules`, so it lasts only while that vector lives unchanged. Put narrow
// rows before broad ones, as a row with empty lists and no modifier needs hides all rows after it.
const KeyRule* match_rules(const std::vector<KeyRule>& rules, std::string_view key, std::string_view code,
                           const Modifiers& mods) {
  for (const auto& r : rules)
    if (rule_matches(r, key, code, mods)) return &r;
  return nullptr;
}

EventData event_from_json(EventKind kind, const json::Value& d) {
  EventData e;
  e.kind = kind;
  bool prevented = flag(d.find("prevented"));
  if (is_mouse_event(kind)) {
    // The initializers follow the declaration order of MouseEvent; swapping two of its double
    // fields there would still compile and mix up coordinates.
    e.mouse = {number(d.find("x")),
               number(d.find("y")),
               sonivera::saturate_cast<uint16_t>(number(d.find("buttons"))),
               sonivera::saturate_cast<int16_t>(number(d.find("button"))),
               modifiers(d),
               prevented,
               number(d.find("ex")),
               number(d.find("ey"))};
    return e;
  }
  if (is_drag_event(kind)) {
    // The paths stay empty here because the page cannot supply them.
    e.drag = {number(d.find("x")), number(d.find("y")), modifiers(d), prevented, {}};
    return e;
  }
  switch (kind) {
    case EventKind::Wheel:
      e.wheel = {number(d.find("dx")), number(d.find("dy")), number(d.find("x")), number(d.find("y")),
                 modifiers(d), prevented};
      break;
    case EventKind::KeyDown:
      e.key = {text(d.find("key")), text(d.find("code")), modifiers(d), flag(d.find("repeat")), prevented};
      break;
    case EventKind::Input:
    case EventKind::Change: e.value = {text(d.find("value")), {}}; break;
    // Blur, media, resize and similar kinds carry no data, so only `kind` is set.
    default: break;
  }
  return e;
}

// Row order is kept because the first match decides. Empty lists are written as empty arrays, and
// needs as "any", "held" or "not".
json::Value rules_to_json(const std::vector<KeyRule>& rules) {
  json::Array out;
  for (const auto& r : rules) {
    json::Array codes(r.codes.begin(), r.codes.end());
    json::Array keys(r.keys.begin(), r.keys.end());
    out.push_back(json::Object{{"codes", std::move(codes)},
                               {"keys", std::move(keys)},
                               {"command", need_name(r.command)},
                               {"shift", need_name(r.shift)},
                               {"alt", need_name(r.alt)},
                               {"prevent", r.prevent},
                               {"stop", r.stop}});
  }
  return out;
}

}  // namespace ui
