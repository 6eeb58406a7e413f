// The AudioSource of an MP3 with its frame index: seeks exactly to any frame
// by starting the decoder a few frames early, and numbers frames like every
// other user of the index (nothing trimmed, one frame of output per indexed
// frame, a damaged frame as silence).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "audio/audio_source.h"
#include "audio/decoder_source.h"
#include "audio/mp3_index.h"

namespace sonivera {

class IndexedMp3Source final : public AudioSource {
 public:
  // No decoder yet; the first seek opens the file.
  IndexedMp3Source(std::filesystem::path path, std::shared_ptr<const Mp3Index> index);

  uint16_t channels() const override { return index_->channels; }
  uint32_t sample_rate() const override { return index_->sample_rate; }
  // Opens the file afresh; a failure keeps the previous state.
  Status seek(uint64_t frame) override;
  Result<bool> read(std::vector<float>& buffer) override;

 private:
  std::filesystem::path path_;
  std::shared_ptr<const Mp3Index> index_;
  std::optional<DecodeState> state_;
};

}  // namespace sonivera
