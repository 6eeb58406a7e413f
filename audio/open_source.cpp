#include "audio/open_source.h"

#include "audio/decoder_source.h"

namespace sonivera {

Result<std::unique_ptr<AudioSource>> open_source(const std::filesystem::path& path,
                                                 std::shared_ptr<const Mp3Index> mp3) {
  (void)mp3;
  auto source = DecoderSource::open(path);
  if (!source) return std::move(source).error();
  return std::unique_ptr<AudioSource>(std::make_unique<DecoderSource>(std::move(*source)));
}

}  // namespace sonivera
