// The modal picker in which an application chooses files of the shared
// media library, or from the disk. Its owner mounts it while its picker flag
// is set and unmounts it in answer to on_pick or on_close; the picker never
// closes itself and starts fresh at every opening.
//
//   auto props = picker_props_extensions(picker_props("Open a recording", "sonivera"), {"mp3", "wav"});
//   props = picker_props_on_pick(std::move(props), [](std::vector<std::filesystem::path> paths) { ... });
//   ... ui::component(hearthframe::FilePicker, props)
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hearthframe/library/item.h"
#include "hearthframe/ui/library/library_hook.h"
#include "ui/node.h"

namespace hearthframe {

using PickCallback = ui::Callback<std::vector<std::filesystem::path>>;

struct FilePickerProps {
  std::string title;
  std::string app;                       // the calling application's id
  std::vector<library::FileRole> roles;  // the preferred first; empty: every role
  std::vector<std::string> extensions;   // lower case, no dot; empty: every one
  std::vector<std::string> post_words;   // keywords of the post being prepared
  std::vector<std::filesystem::path> exclude;   // never offered
  std::optional<std::filesystem::path> current; // the file open now: not offered
  bool multiple = false;                 // rows are marked, then added together
  PickCallback on_pick;
  ui::Callback<> on_close;
  bool operator==(const FilePickerProps&) const = default;
};

FilePickerProps picker_props(std::string title, std::string app);
FilePickerProps picker_props_roles(FilePickerProps props, std::vector<library::FileRole> roles);
FilePickerProps picker_props_extensions(FilePickerProps props, std::vector<std::string> extensions);
FilePickerProps picker_props_post_words(FilePickerProps props, std::vector<std::string> post_words);
FilePickerProps picker_props_exclude(FilePickerProps props, std::vector<std::filesystem::path> exclude);
FilePickerProps picker_props_current(FilePickerProps props, std::optional<std::filesystem::path> current);
FilePickerProps picker_props_multiple(FilePickerProps props, bool multiple);
FilePickerProps picker_props_on_pick(FilePickerProps props, PickCallback on_pick);
FilePickerProps picker_props_on_close(FilePickerProps props, ui::Callback<> on_close);

// The component: the library's fitting files, the likeliest first under
// "Suggested" and the rest by the application that made them, a search,
// files chosen from the disk or dropped on it, which join the library on
// the way. It keeps its own use_library poll while it is open.
ui::Node FilePicker(const FilePickerProps& props);

// What adding chosen files needs of an open picker.
struct PickerActions {
  ErrorLine error;
  LibraryItems items;
  PickCallback on_pick;
  bool operator==(const PickerActions&) const = default;
};

// Files chosen from the disk or dropped, in the order given: they join the
// library where they lie (a failure shows in the error line), the items are
// reloaded, and on_pick gets the whole list whatever became of them. An
// empty list does nothing.
void add_chosen_files(const PickerActions& actions, const std::vector<std::filesystem::path>& paths);

// The file input's accept text: ".mp3,.wav" of {"mp3", "wav"}.
std::string accept_list(const std::vector<std::string>& extensions);

}  // namespace hearthframe
