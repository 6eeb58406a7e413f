#include "app/tools.h"

#include "platform/folders/folders.h"

namespace sonivera {
namespace {

constexpr const char* kNotBuilt = "ffmpeg is not available in this build";

}  // namespace

std::filesystem::path tools_dir() { return platform::local_data_folder().value_or(".") / "Verbolan" / "tools"; }

// Installing ffmpeg is not built yet: it fails.
Result<std::filesystem::path> ensure_ffmpeg(const std::filesystem::path&, const ProgressFn&, const CancelCheck&) {
  return Error(kNotBuilt);
}

}  // namespace sonivera
