#include "app/delete_and_rename.h"

#include "app/state.h"

namespace sonivera {

void rename_recording(App, std::string_view) {}

}  // namespace sonivera
