#include "audio/open_source.h"

#include <cmath>

#include "audio/decoder_source.h"
#include "audio/indexed_mp3_source.h"
#include "audio/mp4_boxes.h"
#include "core/saturate.h"

namespace sonivera {

Result<std::unique_ptr<AudioSource>> open_source(const std::filesystem::path& path,
                                                 std::shared_ptr<const Mp3Index> mp3) {
  if (mp3) {
    // The index stands for the file: no probing, and the first seek opens it.
    auto source = std::make_unique<IndexedMp3Source>(path, std::move(mp3));
    if (auto st = source->seek(0); !st) return std::move(st).error();
    return std::unique_ptr<AudioSource>(std::move(source));
  }
  if (auto seconds = silent_video_duration(path)) {
    // std::round takes halves away from zero; the cast saturates.
    const auto total = saturate_cast<uint64_t>(std::round(*seconds * SilentSource::kRate));
    return std::unique_ptr<AudioSource>(std::make_unique<SilentSource>(total));
  }
  auto source = DecoderSource::open(path);
  if (!source) return std::move(source).error();
  return std::unique_ptr<AudioSource>(std::make_unique<DecoderSource>(std::move(*source)));
}

}  // namespace sonivera
