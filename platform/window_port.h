// What views and actions ask of the window they live in: its title, coming
// to the front, the folder dialog and the page's "/media/…" route. WebWindow
// is the real port; a test binds a fake one to its TestHost's runtime.
//
//   platform::window_port().set_title("Sonivera 0.1.67");   // from the UI thread
//   auto folder = co_await platform::window_port().choose_folder("Open a folder");
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/media_route.h"
#include "ui/runtime.h"

namespace platform {

class WindowPort {
 public:
  virtual ~WindowPort() = default;
  virtual void set_title(const std::string& title) = 0;
  // Brings a visible window to the front and gives it the focus; a
  // minimised window stays minimised.
  virtual void present() = 0;
  // The system's folder dialog, without blocking the loop; none when cancelled.
  virtual ui::Future<std::optional<std::filesystem::path>> choose_folder(const std::string& title) = 0;
  // Answers the page's "/media/…" requests from now on.
  virtual void set_media_handler(std::shared_ptr<MediaHandler> handler) = 0;
};

// The port of the window whose runtime is current on this thread; when
// there is none, a port that does nothing and whose dialog answers none.
WindowPort& window_port();

// Makes `port` the window of `runtime` for the guard's lifetime.
class WindowPortBinding {
 public:
  WindowPortBinding(ui::Runtime& runtime, WindowPort& port);
  ~WindowPortBinding();
  WindowPortBinding(const WindowPortBinding&) = delete;
  WindowPortBinding& operator=(const WindowPortBinding&) = delete;

 private:
  ui::Runtime* runtime_;
  WindowPort* previous_;
};

}  // namespace platform
