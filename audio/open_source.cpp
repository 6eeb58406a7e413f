#include "audio/open_source.h"

#include "audio/decoder_source.h"
#include "audio/indexed_mp3_source.h"

namespace sonivera {

Result<std::unique_ptr<AudioSource>> open_source(const std::filesystem::path& path,
                                                 std::shared_ptr<const Mp3Index> mp3) {
  if (mp3) {
    // The index stands for the file: no probing, and the first seek opens it.
    auto source = std::make_unique<IndexedMp3Source>(path, std::move(mp3));
    if (auto st = source->seek(0); !st) return std::move(st).error();
    return std::unique_ptr<AudioSource>(std::move(source));
  }
  auto source = DecoderSource::open(path);
  if (!source) return std::move(source).error();
  return std::unique_ptr<AudioSource>(std::make_unique<DecoderSource>(std::move(*source)));
}

}  // namespace sonivera
