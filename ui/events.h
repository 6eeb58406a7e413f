// Events that come back from the page, and the rules the page applies to
// them before the C++ handler hears of them: stopping propagation and
// preventing the default have to happen in the page, synchronously, so a
// listener carries them as flags, and a key-down listener as a rule table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"

namespace ui {

enum class EventKind : uint8_t {
  Click,
  DblClick,
  MouseDown,
  MouseMove,
  MouseUp,
  MouseLeave,
  Wheel,
  KeyDown,
  Input,
  Change,
  Blur,
  LoadedMetadata,  // a media element has its metadata
  MediaError,      // a media element failed to load ("error")
  Resize,          // the element's size changed
  DragOver,        // something dragged moves over the element
  DragLeave,       // ... and leaves it
  Drop,            // ... and is dropped on it
  MouseEnter,      // the pointer comes over the element (not from a child)
  ContextMenu,     // the secondary button asks for the page's menu
  DragEnter,       // something dragged comes over the element or a child
};

// The DOM name of the event ("click", "loadedmetadata", "resize"...).
std::string_view event_name(EventKind kind);
std::optional<EventKind> event_from_name(std::string_view name);
// Whether the event travels up to the ancestors in the page.
bool event_bubbles(EventKind kind);
// The mouse events proper (their data is a MouseEvent).
bool is_mouse_event(EventKind kind);
// Whether the page lets a listener prevent its default action.
bool event_cancelable(EventKind kind);
// The drag events (their data is a DragEvent).
bool is_drag_event(EventKind kind);

struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
  bool meta = false;
  // The command modifier: Control or Meta or both.
  bool command() const { return ctrl || meta; }
  bool operator==(const Modifiers&) const = default;
};

struct MouseEvent {
  double client_x = 0;
  double client_y = 0;
  uint16_t buttons = 0;  // held buttons, bit 0 the primary one
  int16_t button = 0;    // the button that changed (down, up, click): 0 the primary one
  Modifiers mods;
  bool default_prevented = false;
  // The pointer from the top-left corner of the element whose listener
  // hears the event (its bounding rectangle in the page), so a listener
  // learns where its own element was grabbed whatever child was hit.
  double element_x = 0;
  double element_y = 0;
  bool primary_held() const { return (buttons & 1) != 0; }
  bool operator==(const MouseEvent&) const = default;
};

struct WheelEvent {
  double dx = 0;  // as the page gives them, taken as pixels
  double dy = 0;
  double client_x = 0;
  double client_y = 0;
  Modifiers mods;
  bool default_prevented = false;
  bool operator==(const WheelEvent&) const = default;
};

struct KeyEvent {
  std::string key;   // logical key value: "Enter", "a", "Escape"
  std::string code;  // physical key: "KeyA", "Space", "ArrowLeft"
  Modifiers mods;
  bool repeat = false;
  // Whether a key rule of the listener prevented the default.
  bool default_prevented = false;
  bool operator==(const KeyEvent&) const = default;
};

// dragenter, dragover, dragleave and drop. A page cannot name the files dropped on it,
// so the host tells the runtime their native paths while they are dragged
// (Runtime::set_dropped_paths) and the drop event carries them, in order;
// empty for the other two events and for drops of anything but files.
struct DragEvent {
  double client_x = 0;
  double client_y = 0;
  Modifiers mods;
  bool default_prevented = false;
  std::vector<std::filesystem::path> paths;
  bool operator==(const DragEvent&) const = default;
};

// input and change: the target's value after the change. A file input's
// change also carries the native paths of the chosen files, in order, which
// the page cannot know (its value names only the first file): the host's
// file chooser tells the runtime (Runtime::set_chosen_paths).
struct ValueEvent {
  std::string value;
  std::vector<std::filesystem::path> paths;
  bool operator==(const ValueEvent&) const = default;
};

// What the page does with an event at one listener, before telling C++.
struct ListenFlags {
  bool stop = false;     // stop propagation to the ancestors
  bool prevent = false;  // prevent the default action
  bool operator==(const ListenFlags&) const = default;
};

// A condition on one modifier.
enum class Need : uint8_t { Any, Held, NotHeld };

// One row of a key-down listener's table: the first row whose key and
// modifiers match decides what the page does with the event; no row, nothing.
struct KeyRule {
  std::vector<std::string> codes;  // physical codes; empty: any code
  std::vector<std::string> keys;   // logical keys; empty: any key
  Need command = Need::Any;        // Control or Meta
  Need shift = Need::Any;
  Need alt = Need::Any;
  bool prevent = true;
  bool stop = false;
  bool operator==(const KeyRule&) const = default;
};

// Whether the rule matches a key event (the page's test, kept in C++ for
// the headless host and for callers that share one table).
bool rule_matches(const KeyRule& rule, std::string_view key, std::string_view code, const Modifiers& mods);
// The first matching rule, or none.
const KeyRule* match_rules(const std::vector<KeyRule>& rules, std::string_view key, std::string_view code,
                           const Modifiers& mods);

// The event data as the page sends it, one object per kind (see the bridge).
struct EventData {
  EventKind kind = EventKind::Click;
  MouseEvent mouse;
  WheelEvent wheel;
  KeyEvent key;
  ValueEvent value;
  DragEvent drag;
};

// Reads the data object of an event message.
EventData event_from_json(EventKind kind, const sonivera::json::Value& data);
sonivera::json::Value rules_to_json(const std::vector<KeyRule>& rules);

}  // namespace ui
