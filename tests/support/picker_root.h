// The file picker mounted in tests as an application mounts it, under a
// root whose keydown listener records every key that reaches it, with
// on_pick and on_close recording what the picker asked for.
//
//   PickerLog log;
//   host.mount(ui::component(picker_root, PickerRootProps{&log, hearthframe::picker_props("Open", "sonivera")}));
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "hearthframe/ui/picker/file_picker.h"
#include "ui/node.h"

namespace sonivera::testing {

struct PickerLog {
  std::vector<std::vector<std::filesystem::path>> picks;
  int closes = 0;
  std::vector<std::string> root_keys;  // keys the root's own listener heard
};

struct PickerRootProps {
  PickerLog* log = nullptr;
  hearthframe::FilePickerProps props;  // on_pick and on_close are replaced
  bool operator==(const PickerRootProps&) const = default;
};

// The props this application opens its picker with.
inline hearthframe::FilePickerProps app_picker_props() {
  using hearthframe::library::FileRole;
  return hearthframe::picker_props_extensions(
      hearthframe::picker_props_roles(hearthframe::picker_props("Open a recording to split", "sonivera"),
                                      {FileRole::Source, FileRole::Audio, FileRole::Video}),
      {"mp3", "wav", "m4a", "aac", "flac", "ogg", "mp4", "mov"});
}

inline ui::Node picker_root(const PickerRootProps& p) {
  PickerLog* log = p.log;
  auto props = hearthframe::picker_props_on_pick(
      p.props, [log](std::vector<std::filesystem::path> paths) { log->picks.push_back(std::move(paths)); });
  props = hearthframe::picker_props_on_close(std::move(props), [log] { ++log->closes; });
  return ui::div()
      .cls("root")
      .on_keydown([log](const ui::KeyEvent& e) { log->root_keys.push_back(e.key); })
      .children(ui::component(hearthframe::FilePicker, std::move(props)));
}

}  // namespace sonivera::testing
