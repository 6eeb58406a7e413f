#include "app/window_setup.h"

#include "app/icon/window_icon.h"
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
  return config;
}

}  // namespace sonivera
