// A headless page for component tests: applies the runtime's patches to a
// C++ mirror of the DOM, serialises it as HTML (attributes sorted by name,
// text and values escaped), finds nodes by simple selectors, fires events
// the way the page does (bubbling, stop and prevent flags, key rules),
// records evaluated scripts, answers focus and rectangle requests, and runs
// the runtime on virtual time.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/runtime.h"

namespace ui {

class TestHost final : public Host {
 public:
  TestHost();
  ~TestHost() override;

  // Mounts the root and settles.
  void mount(Node root);
  // Runs everything that is ready, waiting (in real time, bounded) for jobs
  // on the pool to report back.
  void settle();
  // Moves virtual time forward, firing timers in order and settling after each.
  void advance(Duration d);

  VirtualClock& clock() { return clock_; }
  Runtime& runtime() { return *runtime_; }

  // ---- The page ----
  static constexpr uint32_t kBody = 1;
  // The body's content as HTML.
  std::string html() const;
  // One node as HTML.
  std::string html(uint32_t node) const;
  // Nodes matching a selector (compound parts: tag, #id, .class, [attr],
  // [attr=value]; parts separated by spaces match descendants; any other
  // syntax matches nothing), in document order; 0 or empty when none.
  uint32_t find(std::string_view selector) const;
  std::vector<uint32_t> find_all(std::string_view selector) const;
  // The same among the descendants of one node.
  uint32_t find_in(uint32_t root, std::string_view selector) const;
  std::vector<uint32_t> find_all_in(uint32_t root, std::string_view selector) const;
  bool exists(uint32_t node) const;
  // Whether `node` is `ancestor` or lies inside it.
  bool contains(uint32_t ancestor, uint32_t node) const;
  std::string text(uint32_t node) const;
  std::optional<std::string> attr(uint32_t node, std::string_view name) const;
  std::optional<sonivera::json::Value> prop(uint32_t node, std::string_view name) const;
  bool listens(uint32_t node, EventKind kind) const;
  // Operations the page refused or could not apply (empty when all went well).
  const std::vector<std::string>& errors() const { return errors_; }

  // ---- Events ----
  struct Fired {
    bool default_prevented = false;
    int delivered = 0;  // listeners that heard it
  };
  Fired fire(uint32_t node, EventKind kind, const EventData& data = {});
  Fired click(uint32_t node, MouseEvent e = {});
  Fired mouse(uint32_t node, EventKind kind, MouseEvent e);
  Fired wheel(uint32_t node, WheelEvent e);
  Fired key(uint32_t node, KeyEvent e);
  // dragover, dragleave or drop; a drop carries e.paths, as the window's
  // drops carry the native paths of the dropped files.
  Fired drag(uint32_t node, EventKind kind, DragEvent e = {});
  Fired drop(uint32_t node, std::vector<std::filesystem::path> paths);
  // Sets the node's value as typing would, then fires input (or change).
  Fired type_text(uint32_t node, std::string value, EventKind kind = EventKind::Input);
  // Files chosen for a file input, as the window's chooser gives them: the
  // input's change event carries their paths (a cancel fires nothing).
  Fired choose_files(uint32_t input, std::vector<std::filesystem::path> paths);

  // ---- Scripts and requests ----
  // Every script evaluated in the page, in order.
  const std::vector<std::string>& scripts() const { return scripts_; }
  // How the page answers a script that wants a value: its value, its
  // failure, or nothing yet (a script that keeps running, as channels do).
  // By default every script returns null.
  using ScriptAnswer = std::optional<Result<sonivera::json::Value>>;
  void answer_scripts(std::function<ScriptAnswer(std::string_view js)> answer);
  // Sends a value back through the channel of the script at `index` of scripts().
  void script_sends(size_t index, sonivera::json::Value value);
  // Ends the script at `index` (its channel reports the end).
  void script_ends(size_t index);
  // Every message the runtime sent, in order (JSON text).
  const std::vector<std::string>& messages() const { return messages_; }
  uint32_t focused() const { return focused_; }
  // The element's rectangle in the page, for rectangle requests and for the
  // pointer's position within a listening element (0, 0, 0, 0 unless set).
  void set_rect(uint32_t node, Rect rect);

  // Host
  void send(std::string message) override;
  void wake() override {}

 private:
  struct Mirror {
    uint32_t id = 0;
    bool is_text = false;
    std::string tag;
    bool svg = false;
    std::string text;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::map<std::string, sonivera::json::Value> props;
    struct Listener {
      ListenFlags flags;
      std::vector<KeyRule> rules;
    };
    std::map<std::string, Listener> listeners;
    Mirror* parent = nullptr;
    std::vector<Mirror*> children;
  };

  static std::string html_name(const Mirror& m, std::string name);
  void apply(const sonivera::json::Value& op);
  void reply(uint64_t id, bool ok, sonivera::json::Value value);
  void deliver(std::string message);
  Mirror* node(uint32_t id) const;
  Rect rect_of(uint32_t node) const;
  bool attached(const Mirror* m) const;
  void detach(Mirror* m);
  void forget(Mirror* m);
  void serialize(const Mirror& m, std::string& out) const;
  Fired dispatch(uint32_t target, EventKind kind, sonivera::json::Object data, const KeyEvent* key);

  VirtualClock clock_;
  std::unordered_map<uint32_t, std::unique_ptr<Mirror>> nodes_;
  std::vector<std::string> errors_;
  std::vector<std::string> scripts_;
  std::vector<uint64_t> script_ids_;
  std::vector<std::string> messages_;
  std::map<uint32_t, Rect> rects_;
  uint32_t focused_ = 0;
  uint64_t numbered_ = 0;  // drops and file choices fired, numbered as the page does
  std::function<ScriptAnswer(std::string_view)> answer_;
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace ui
