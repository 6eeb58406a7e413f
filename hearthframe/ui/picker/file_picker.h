// The modal picker in which an application chooses files of the shared
// media library, or from the disk. Its owner mounts it while its picker flag
// is set; the picker starts fresh at every opening.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hearthframe/library/item.h"
#include "ui/node.h"

namespace hearthframe {

struct FilePickerProps {
  std::string title;
  std::string app;                       // the calling application's id
  std::vector<library::FileRole> roles;  // the preferred first; empty: every role
  std::vector<std::string> extensions;   // lower case, no dot; empty: every one
  std::vector<std::string> post_words;
  std::vector<std::filesystem::path> exclude;
  std::optional<std::filesystem::path> current;
  bool multiple = false;
  ui::Callback<std::vector<std::filesystem::path>> on_pick;
  ui::Callback<> on_close;
  bool operator==(const FilePickerProps&) const = default;
};

// For now it renders nothing.
ui::Node FilePicker(const FilePickerProps& props);

}  // namespace hearthframe
