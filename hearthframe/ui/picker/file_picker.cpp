#include "hearthframe/ui/picker/file_picker.h"

namespace hearthframe {

ui::Node FilePicker(const FilePickerProps&) { return {}; }

}  // namespace hearthframe
