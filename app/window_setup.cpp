#include "app/window_setup.h"

#include "app/icon/window_icon.h"
#include "hearthframe/open/open.h"
#include "platform/folders/folders.h"

namespace sonivera {

std::string window_title(const std::optional<std::string>& file_name) {
  std::string title = "Sonivera 0.1.67";
  if (file_name) title += " \u2014 " + *file_name;
  return title;
}

platform::WindowConfig window_config() {
  platform::WindowConfig config;
  config.data_folder = platform::web_data_folder();
  config.title = window_title(std::nullopt);
  config.width = 1280;
  config.height = 820;
  config.icon = window_icon();
  // The stylesheet's page colour, so the window never flashes white.
  config.background = {24, 24, 27};
  // The feedback link and the like open in the user's browser.
  config.on_new_window_link = [](const std::string& uri) { hearthframe::open_link(uri); };
  return config;
}

}  // namespace sonivera
