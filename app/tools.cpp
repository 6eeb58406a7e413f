#include "app/tools.h"

#include "platform/folders/folders.h"

namespace sonivera {
namespace {

constexpr const char* kNotBuilt = "ffmpeg is not available in this build";

}  // namespace

std::filesystem::path tools_dir() { return platform::local_data_folder().value_or(".") / "Verbolan" / "tools"; }

// Installing and running ffmpeg are not built yet: both fail.
Result<std::filesystem::path> ensure_ffmpeg(const std::filesystem::path&, const ProgressFn&, const CancelCheck&) {
  return Error(kNotBuilt);
}

Status write_cleaned_video(const std::filesystem::path&, const std::filesystem::path&, double, uint32_t,
                           std::span<const FrameRange>, const std::filesystem::path&, uint8_t, const ProgressFn&) {
  return Error(kNotBuilt);
}

}  // namespace sonivera
