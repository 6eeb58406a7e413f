// The window of the program: a GTK 3 top-level window holding a WebKitGTK
// web view whose page is served from the "sonivera" URI scheme (the page,
// its bridge script and the "/media/…" route), and the host of the UI
// runtime: patches and scripts go to the page as call arguments, the page's
// messages come back through a script message handler.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/media_route.h"
#include "platform/window_port.h"
#include "ui/runtime.h"

namespace platform {

struct Icon {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width × height × 4 bytes, rows top to bottom
};

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

struct WindowConfig {
  std::string title;
  int width = 1280;  // inner size, logical pixels
  int height = 820;
  std::optional<Icon> icon;
  Rgb background;
  std::filesystem::path data_folder;  // the web view's data and cache
  // Gets the address of a link clicked to open in a new window (target
  // "_blank"); the page stays. Without it such links do nothing.
  std::function<void(const std::string& uri)> on_new_window_link;
};

class WebWindow final : public ui::Host, public WindowPort {
 public:
  // Fails when there is no display to open a window on.
  static sonivera::Result<std::unique_ptr<WebWindow>> open(const WindowConfig& config);
  ~WebWindow() override;

  ui::Runtime& runtime();
  // Mounts the page's root; its patches reach the page once it has loaded.
  void mount(ui::Node root);
  bool page_loaded() const;

  // WindowPort; the views reach these through window_port().
  void set_title(const std::string& title) override;
  // Brings the window to the front and gives it the focus, unless it is
  // hidden or minimised.
  void present() override;
  ui::Future<std::optional<std::filesystem::path>> choose_folder(const std::string& title) override;
  void set_media_handler(std::shared_ptr<MediaHandler> handler) override;
  // The X11 window id (for tools that drive the window in tests); 0 if none.
  unsigned long native_id() const;

  // Runs the event loop until the window is closed.
  void run();
  // Runs the event loop until `done` holds, the window closes or `timeout`
  // passes; returns done().
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  // ui::Host
  void send(std::string message) override;
  void wake() override;

  struct Impl;

 private:
  friend ui::Future<std::optional<std::filesystem::path>> choose_folder(WebWindow&, const std::string&);
  explicit WebWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Shows the system's folder dialog without blocking the loop; none when
// cancelled.
ui::Future<std::optional<std::filesystem::path>> choose_folder(WebWindow& window, const std::string& title);

// Opens the window, mounts `root` and runs until the window is closed.
sonivera::Status run_window(const WindowConfig& config, ui::Node root);

}  // namespace platform
