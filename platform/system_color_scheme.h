// The desktop's light/dark choice, as the freedesktop settings portal
// publishes it ("org.freedesktop.appearance" "color-scheme": 1 dark,
// 2 light, 0 no preference), kept in GTK's prefer-dark setting, which the
// web view's prefers-color-scheme follows. No preference, no portal or no
// session bus: GTK keeps its own value. The window holds one while it is
// open.
#pragma once

#include <memory>

namespace platform {

class SystemColorScheme {
 public:
  // Main thread, once GTK is initialised. Reads the portal's value and
  // follows its changes without ever blocking the loop; without a session
  // bus or a portal it does nothing.
  SystemColorScheme();
  ~SystemColorScheme();
  SystemColorScheme(const SystemColorScheme&) = delete;
  SystemColorScheme& operator=(const SystemColorScheme&) = delete;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform
