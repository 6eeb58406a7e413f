// The sidebar: the queue of recordings of the open folder with their review
// status and progress, the folder's name, the download panels, and the
// footer that exports every file marked done; its right edge is the handle
// that resizes it. It keeps the window's title on the current recording.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "ui/node.h"

namespace sonivera {

struct App;

ui::Node Sidebar();

// What one queue item shows, computed by the Sidebar: an item renders again
// only when its own values change, not when another item's do.
struct SidebarItemProps {
  std::filesystem::path path;
  size_t index = 0;
  bool selected = false;
  std::string dot_class;
  std::string dot_title;
  std::string meta_class;
  std::string meta_text;
  std::string meta_title;  // empty: none
  bool operator==(const SidebarItemProps&) const = default;
};

ui::Node sidebar_item(const SidebarItemProps& p);

// The window's title follows the current recording, and its item scrolls
// into view.
void follow_selected_recording(App app);

}  // namespace sonivera
