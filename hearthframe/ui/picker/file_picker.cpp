#include "hearthframe/ui/picker/file_picker.h"

#include <utility>

namespace hearthframe {

FilePickerProps picker_props(std::string title, std::string app) {
  FilePickerProps props;
  props.title = std::move(title);
  props.app = std::move(app);
  return props;
}

FilePickerProps picker_props_roles(FilePickerProps props, std::vector<library::FileRole> roles) {
  props.roles = std::move(roles);
  return props;
}
FilePickerProps picker_props_extensions(FilePickerProps props, std::vector<std::string> extensions) {
  props.extensions = std::move(extensions);
  return props;
}
FilePickerProps picker_props_post_words(FilePickerProps props, std::vector<std::string> post_words) {
  props.post_words = std::move(post_words);
  return props;
}
FilePickerProps picker_props_exclude(FilePickerProps props, std::vector<std::filesystem::path> exclude) {
  props.exclude = std::move(exclude);
  return props;
}
FilePickerProps picker_props_current(FilePickerProps props, std::optional<std::filesystem::path> current) {
  props.current = std::move(current);
  return props;
}
FilePickerProps picker_props_multiple(FilePickerProps props, bool multiple) {
  props.multiple = multiple;
  return props;
}
FilePickerProps picker_props_on_pick(FilePickerProps props, PickCallback on_pick) {
  props.on_pick = std::move(on_pick);
  return props;
}
FilePickerProps picker_props_on_close(FilePickerProps props, ui::Callback<> on_close) {
  props.on_close = std::move(on_close);
  return props;
}

ui::Node FilePicker(const FilePickerProps&) { return {}; }

}  // namespace hearthframe
