// Takes steady background noise (hiss, hum, room tone) out of exported
// tracks: learns a noise print, the mean power spectrum of each channel over
// the quietest 50 ms blocks of a recording, and removes it by spectral
// subtraction with overlap-add in `DenoiseSource`, a wrapping AudioSource.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "audio/audio_source.h"
#include "audio/peaks.h"
#include "audio/real_fft.h"
#include "core/error.h"
#include "core/export_settings.h"

namespace sonivera {

struct Scan;

// The learned background noise of one recording; shared read-only by every
// DenoiseSource made from it, which it must outlive.
struct NoisePrint {
  // Per channel of the source, fft_size / 2 + 1 bins: the mean over the
  // learned windows of |X_k|² of the windowed frame (transform unnormalised).
  std::vector<std::vector<float>> spectra;
  uint64_t fft_size = 0;  // a power of two, 256 to 8192

  bool operator==(const NoisePrint&) const = default;
};

// How hard a level subtracts: the lowest gain a bin may get, and the factor
// on the noise power.
struct DenoiseStrength {
  float floor = 1.0f;
  float over_subtraction = 0.0f;
  bool operator==(const DenoiseStrength&) const = default;
};

DenoiseStrength denoise_strength(DenoiseLevel level);

// The transform length for 50 ms blocks of `hop` frames: the largest power
// of two not above it, within 256 … 8192.
uint64_t noise_fft_size(uint64_t hop);

// The blocks of the 50 ms `levels` (dBFS) to learn from, ascending; none
// when the recording has no quiet moment.
std::optional<std::vector<uint64_t>> quiet_blocks(std::span<const float> levels);

// Learns from the quiet blocks of the recording's levels, seeking `source`
// to each. None when there is no quiet moment to learn from. Progress is
// the share of those blocks read; the cancel check is asked before each.
Result<std::optional<NoisePrint>> learn_noise_print(AudioSource& source, const Loudness& loudness,
                                                    const ProgressFn& progress = {}, const CancelCheck& cancel = {});

// The same for a recording file, opened with its scan's MP3 index when it
// has one.
Result<std::optional<NoisePrint>> learn_file_noise_print(const std::filesystem::path& path, const Scan& scan,
                                                         const ProgressFn& progress = {},
                                                         const CancelCheck& cancel = {});

// The inner source with the print's noise subtracted. Borrows the inner
// source and the print for its whole life. The first frame it gives after
// creation, or after seek(t), is the inner source's first frame, or frame t;
// after the inner source's end come one to two hops of the filtered tail.
class DenoiseSource final : public AudioSource {
 public:
  DenoiseSource(AudioSource& inner, const NoisePrint& print, DenoiseLevel level);

  uint16_t channels() const override { return inner_.channels(); }
  uint32_t sample_rate() const override { return inner_.sample_rate(); }
  Status seek(uint64_t frame) override;
  Result<bool> read(std::vector<float>& buffer) override;

 private:
  struct Channel {
    std::vector<float> input;     // the last n input samples
    std::vector<float> output;    // overlap-add accumulator of n samples
    std::vector<float> smoothed;  // n / 2 + 1 gains smoothed over time
  };

  void reset();
  // Runs one hop of interleaved input through every channel and appends the
  // hop of finished output to produced_.
  void process_block(const float* block);

  AudioSource& inner_;
  const NoisePrint& print_;
  size_t n_;
  size_t hop_;
  DenoiseStrength strength_;
  std::vector<float> window_;
  std::optional<RealFft> fft_;
  std::optional<Error> fft_error_;
  std::vector<float> gains_;
  std::vector<Channel> states_;  // made at the first read and at every seek
  std::vector<float> pending_;   // read but not yet processed, interleaved
  std::vector<float> produced_;
  uint64_t skip_ = 0;   // output frames still to drop
  uint64_t flush_ = 0;  // frames of zeros still to feed after the end
  bool ended_ = false;
};

}  // namespace sonivera
