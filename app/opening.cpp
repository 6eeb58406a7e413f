#include "app/opening.h"

#include "app/state.h"

namespace sonivera {

void open_folder(App, const std::filesystem::path&) {}

}  // namespace sonivera
