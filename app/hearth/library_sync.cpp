#include "app/hearth/library_sync.h"

namespace sonivera {

void sync_library_items(const std::filesystem::path&) {}

}  // namespace sonivera
