/*
 * Looks up the window port of the current runtime, so views can reach their window without being
 * handed it. A binding puts its port in a map keyed by runtime and restores the earlier one when
 * it ends; with no runtime or no entry, callers get a port that does nothing.
 */
#include "platform/window_port.h"

#include <map>

namespace platform {
namespace {

class NoWindow final : public WindowPort {
 public:
  void set_title(const std::string&) override {}
  void present() override {}
  ui::Future<std::optional<std::filesystem::path>> choose_folder(const std::string&) override {
    auto [future, completer] = ui::make_future<std::optional<std::filesystem::path>>();
    completer.resolve(std::nullopt);
    return std::move(future);
  }
  void set_media_handler(std::shared_ptr<MediaHandler>) override {}
};

// Runtimes and windows belong to the main thread, so no lock.
std::map<ui::Runtime*, WindowPort*>& bound() {
  static std::map<ui::Runtime*, WindowPort*> ports;
  return ports;
}

}  // namespace

WindowPort& window_port() {
  static NoWindow none;
  if (ui::Runtime* runtime = ui::Runtime::current()) {
    auto found = bound().find(runtime);
    if (found != bound().end()) return *found->second;
  }
  return none;
}

WindowPortBinding::WindowPortBinding(ui::Runtime& runtime, WindowPort& port) : runtime_(&runtime) {
  auto [it, inserted] = bound().try_emplace(runtime_, &port);
  previous_ = inserted ? nullptr : std::exchange(it->second, &port);
}

WindowPortBinding::~WindowPortBinding() {
  // Nested bindings of one runtime must end in reverse order, since each puts back the port it
  // replaced.
  if (previous_)
    bound()[runtime_] = previous_;
  else
    bound().erase(runtime_);
}

}  // namespace platform
