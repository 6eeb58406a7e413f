/*
 * Learns the average noise spectrum of a recording from its quietest blocks and plays the
 * recording back with that noise lowered. Learning picks block indices from loudness levels, seeks
 * to each block and averages windowed power spectra per channel. Playback pulls samples from an
 * inner source, cuts them into hops of a quarter window, scales each frequency bin by a gain taken
 * from the learned spectrum, and overlap-adds the results. Both halves share one window shape and
 * one transform length, so learned and current powers compare without rescaling. Per-channel
 * history carries over from block to block, so a seek rebuilds it before the target is reached.
 */
#include "audio/denoise.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/open_source.h"
#include "audio/scan.h"
#include "core/saturate.h"

namespace sonivera {
namespace {

constexpr const char* kLearnContext = "noise print";
constexpr const char* kDenoiseContext = "denoise";
constexpr const char* kEmptyPrint = "the noise print holds no spectrum";

// Blocks at or below this level are digital silence or a gap, not noise.
constexpr float kSilenceDb = -90.0f;
// A recording whose quietest moment is louder than this has no noise floor
// to learn from.
constexpr float kLoudestFloorDb = -30.0f;
// Blocks up to this far above the quietest count as the same floor.
constexpr float kFloorSpreadDb = 6.0f;
constexpr size_t kMinBlocks = 10;
constexpr size_t kMaxBlocks = 400;

constexpr uint64_t kMinFft = 256;
constexpr uint64_t kMaxFft = 8192;
// A seek decodes this many transform lengths before the target, so that the
// smoothed gains have settled when the target comes out.
constexpr uint64_t kPreRollWindows = 8;
// One-pole smoothing of falling gains, per hop.
constexpr float kKeep = 0.6f;
// This is 1 − kKeep in 32-bit arithmetic. The two weights must sum to 1, or a falling gain would
// settle beside its target.
constexpr float kTake = 0.39999998f;

// The square root of a periodic Hann window: its square sums to 2 at 75 %
// overlap, so analysis and synthesis with it reconstruct the input ×2.
std::vector<float> sqrt_hann(size_t n) {
  std::vector<float> w(n);
  for (size_t i = 0; i < n; ++i) {
    // Dividing by n, not n − 1, makes the window periodic, which the constant overlap sum depends
    // on.
    const float x = static_cast<float>(i) * 6.2831855f / static_cast<float>(n);
    w[i] = std::sqrt(0.5f - 0.5f * std::cos(x));
  }
  return w;
}

}  // namespace

DenoiseStrength denoise_strength(DenoiseLevel level) {
  // The floor is −reduction dB as a 32-bit power of ten.
  switch (level) {
    // A floor of 1 with no subtraction leaves every gain at 1, though the signal still passes
    // through the transforms.
    case DenoiseLevel::Off: return {1.0f, 0.0f};
    case DenoiseLevel::Light: return {std::pow(10.0f, -8.0f / 20.0f), 1.5f};
    case DenoiseLevel::Medium: return {std::pow(10.0f, -14.0f / 20.0f), 2.0f};
    case DenoiseLevel::Strong: return {std::pow(10.0f, -20.0f / 20.0f), 3.0f};
  }
  return {};
}

// Doubles from kMinFft while the result still fits in one hop, up to kMaxFft. A hop of 4800 gives
// 4096; a hop below 256 still gives 256, so the window then reaches past its block.
uint64_t noise_fft_size(uint64_t hop) {
  uint64_t n = kMinFft;
  while (n < kMaxFft && n * 2 <= hop) n *= 2;
  return n;
}

// Returns the indices of the blocks to learn from, in ascending order, or nothing when there are
// too few usable blocks or even the quietest is too loud.
std::optional<std::vector<uint64_t>> quiet_blocks(std::span<const float> levels) {
  struct Candidate {
    float level;
    uint64_t index;
  };
  std::vector<Candidate> candidates;
  for (size_t i = 0; i < levels.size(); ++i) {
    // The finite check also keeps NaN out of the sort below, whose comparison needs a strict
    // order.
    if (std::isfinite(levels[i]) && levels[i] > kSilenceDb) candidates.push_back({levels[i], i});
  }
  if (candidates.size() < kMinBlocks) return std::nullopt;
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.level < b.level; });
  const float quietest = candidates.front().level;
  if (quietest > kLoudestFloorDb) return std::nullopt;

  // Takes the quietest twentieth, held between the two limits: 100 candidates give 10, 1000 give
  // 50, 20000 give 400. The ceiling can end the selection sooner; with a quietest block at −60 dB
  // nothing above −54 dB is taken.
  const size_t limit = std::min(kMaxBlocks, std::max(kMinBlocks, candidates.size() / 20));
  const float ceiling = quietest + kFloorSpreadDb;
  std::vector<uint64_t> taken;
  for (const auto& c : candidates) {
    if (taken.size() == limit || c.level > ceiling) break;
    taken.push_back(c.index);
  }
  if (taken.size() < kMinBlocks) return std::nullopt;
  // Back in time order, so that the seeks while learning run forward through the file.
  std::sort(taken.begin(), taken.end());
  return taken;
}

// An empty optional means that the recording offers no usable noise, which is not an error. Errors
// are kept for cancellation, the transform, seeking and reading.
Result<std::optional<NoisePrint>> learn_noise_print(AudioSource& source, const Loudness& loudness,
                                                    const ProgressFn& progress, const CancelCheck& cancel) {
  const uint64_t hop = loudness.hop;
  auto blocks = quiet_blocks(loudness.levels);
  if (!blocks) return std::optional<NoisePrint>();
  const size_t c = source.channels();
  const size_t n = noise_fft_size(hop);
  auto fft = RealFft::make(n);
  if (!fft) return std::move(fft).error().context(kLearnContext);
  const auto window = sqrt_hann(n);
  const size_t bins = n / 2 + 1;
  std::vector<std::vector<float>> sums(c, std::vector<float>(bins, 0.0f));

  std::vector<float> samples;
  size_t counted = 0;
  for (size_t i = 0; i < blocks->size(); ++i) {
    if (stop_requested(cancel)) return Error::cancelled();
    if (progress) progress(static_cast<float>(i) / static_cast<float>(blocks->size()));
    const uint64_t b = (*blocks)[i];
    if (auto st = source.seek(saturating_mul(b, hop)); !st) return std::move(st).error();
    samples.clear();
    // A read appends a chunk of whatever size the source has, so several may be needed. Samples
    // beyond the window are ignored and cleared before the next block.
    while (samples.size() < c * n) {
      auto more = source.read(samples);
      if (!more) return std::move(more).error();
      if (!*more) break;
    }
    // Too close to the end of the file to fill a window.
    if (samples.size() < c * n) continue;
    auto time = fft->time();
    auto spectrum = fft->spectrum();
    for (size_t ch = 0; ch < c; ++ch) {
      for (size_t i = 0; i < n; ++i) time[i] = samples[i * c + ch] * window[i];
      fft->forward();
      for (size_t k = 0; k < bins; ++k) {
        const float re = spectrum[k].real(), im = spectrum[k].imag();
        sums[ch][k] += re * re + im * im;
      }
    }
    ++counted;
  }
  if (progress) progress(1.0f);
  // Blocks skipped near the end of the file can bring the number below the minimum, so it is
  // checked again here. The mean divides by the blocks used, not by those chosen.
  if (counted < kMinBlocks) return std::optional<NoisePrint>();
  const auto count = static_cast<float>(counted);
  for (auto& spectrum : sums) {
    for (float& v : spectrum) v /= count;
  }
  return std::optional<NoisePrint>(NoisePrint{std::move(sums), n});
}

// The scan must belong to the same file, since its levels and hop decide where the noise is
// sought.
Result<std::optional<NoisePrint>> learn_file_noise_print(const std::filesystem::path& path, const Scan& scan,
                                                         const ProgressFn& progress, const CancelCheck& cancel) {
  auto source = open_source(path, scan.mp3);
  if (!source) return std::move(source).error();
  return learn_noise_print(**source, scan.loudness, progress, cancel);
}

DenoiseSource::DenoiseSource(AudioSource& inner, const NoisePrint& print, DenoiseLevel level)
    : inner_(inner),
      print_(print),
      n_(static_cast<size_t>(print.fft_size)),
      hop_(n_ / 4),
      strength_(denoise_strength(level)) {
  // A constructor cannot return an error, so it is kept here and handed out by each read. A
  // transform length below 4 would leave a hop of 0.
  if (print.spectra.empty() || hop_ == 0) {
    fft_error_ = Error(kEmptyPrint).context(kDenoiseContext);
    return;
  }
  auto fft = RealFft::make(n_);
  if (!fft) {
    fft_error_ = std::move(fft).error().context(kDenoiseContext);
    return;
  }
  fft_.emplace(std::move(*fft));
  window_ = sqrt_hann(n_);
  gains_.assign(n_ / 2 + 1, 1.0f);
}

// Clears the signal history but not `skip_`, which both callers set afterwards.
void DenoiseSource::reset() {
  states_.assign(channels(), Channel{std::vector<float>(n_, 0.0f), std::vector<float>(n_, 0.0f),
                                     std::vector<float>(n_ / 2 + 1, 1.0f)});
  pending_.clear();
  ended_ = false;
  flush_ = 0;
}

// With a window of 4096 and a hop of 1024, seeking to 100000 places the inner source at 67232 and
// drops 32768 + 3072 frames. Near the start the pre-roll shrinks to `frame` itself.
Status DenoiseSource::seek(uint64_t frame) {
  const uint64_t pre = std::min<uint64_t>(frame, kPreRollWindows * n_);
  if (auto st = inner_.seek(frame - pre); !st) return st;
  reset();
  // The frames before the target and the latency of the overlap-add.
  skip_ = pre + n_ - hop_;
  return {};
}

// Takes one hop of interleaved frames and appends one hop to `produced_`, delayed by n − h frames
// because the new samples enter at the end of the window.
void DenoiseSource::process_block(const float* block) {
  const size_t c = states_.size();
  const size_t n = n_, h = hop_, bins = n / 2 + 1;
  // The 2 is the sum of the overlapping squared windows; the n assumes that a forward and inverse
  // transform together multiply by n.
  const float scale = 1.0f / (2.0f * static_cast<float>(n));
  auto time = fft_->time();
  auto x = fft_->spectrum();
  for (size_t ch = 0; ch < c; ++ch) {
    Channel& s = states_[ch];
    // Channels beyond those in the print use its last spectrum, so a mono print serves a stereo
    // source.
    const auto& noise = print_.spectra[std::min(ch, print_.spectra.size() - 1)];

    std::memmove(s.input.data(), s.input.data() + h, (n - h) * sizeof(float));
    for (size_t j = 0; j < h; ++j) s.input[n - h + j] = block[j * c + ch];
    for (size_t i = 0; i < n; ++i) time[i] = s.input[i] * window_[i];
    fft_->forward();

    const size_t known = std::min(noise.size(), bins);
    for (size_t k = 0; k < known; ++k) {
      const float re = x[k].real(), im = x[k].imag();
      const float power = re * re + im * im;
      // At Medium, a bin with four times the noise power gets √(1 − 2/4) ≈ 0.71; at twice the
      // noise power or less it falls to the floor, about 0.2. The tiny minimum power avoids
      // dividing by zero in silence.
      float g = std::sqrt(std::fmax(0.0f, 1.0f - strength_.over_subtraction * noise[k] / std::fmax(power, 1e-20f)));
      if (g < strength_.floor) g = strength_.floor;
      gains_[k] = g;
    }
    // Across frequency a mean of three, across time a fall of 0.6 per hop
    // and an immediate rise, so that onsets are not dulled.
    for (size_t k = 0; k < bins; ++k) {
      float sum = gains_[k];
      float count = 1.0f;
      if (k > 0) {
        sum = gains_[k - 1] + sum;
        count += 1.0f;
      }
      if (k + 1 < bins) {
        sum += gains_[k + 1];
        count += 1.0f;
      }
      const float g = sum / count;
      float& smoothed = s.smoothed[k];
      // A gain falling from 1 to 0.2 passes through 0.68 and then 0.488, while a rise is taken
      // over at once.
      smoothed = g < smoothed ? kTake * g + kKeep * smoothed : g;
    }
    for (size_t k = 0; k < bins; ++k) x[k] *= s.smoothed[k];
    // The first and last bins of a real signal's spectrum have no imaginary part.
    x[0].imag(0.0f);
    x[n / 2].imag(0.0f);
    fft_->inverse();
    for (size_t i = 0; i < n; ++i) s.output[i] += time[i] * window_[i] * scale;
  }

  // The first hop of the output has now received its last overlapping window, so it can leave
  // before the buffer shifts.
  for (size_t j = 0; j < h; ++j) {
    for (size_t ch = 0; ch < c; ++ch) produced_.push_back(states_[ch].output[j]);
  }
  for (auto& s : states_) {
    std::memmove(s.output.data(), s.output.data() + h, (n - h) * sizeof(float));
    std::fill(s.output.end() - static_cast<std::ptrdiff_t>(h), s.output.end(), 0.0f);
  }
}

Result<bool> DenoiseSource::read(std::vector<float>& buffer) {
  if (fft_error_) return *fft_error_;
  if (states_.empty()) {
    reset();
    // The latency of the overlap-add: the first frame given out is then the
    // inner source's first.
    skip_ = n_ - hop_;
  }
  const size_t c = channels();
  // Counted in samples, not frames: one hop across all channels.
  const size_t block = hop_ * c;
  while (true) {
    bool delivered = false;
    if (!ended_) {
      auto more = inner_.read(pending_);
      if (!more) return std::move(more).error();
      if (*more) {
        delivered = true;
      } else {
        ended_ = true;
        // Zeros to complete the last windows.
        flush_ = n_;
      }
    }
    if (!delivered) {
      if (flush_ == 0 && pending_.empty()) return false;
      // The first padding completes a partial block; after that whole blocks of zeros follow until
      // the flush is used up. With a hop of 1024 in stereo, 500 leftover samples get 1548 zeros,
      // which lowers the flush by 774 frames.
      size_t pad = (block - pending_.size() % block) % block;
      if (pad == 0 && flush_ != 0) pad = block;
      pending_.insert(pending_.end(), pad, 0.0f);
      flush_ = saturating_sub(flush_, pad / c);
    }

    const size_t whole = pending_.size() - pending_.size() % block;
    produced_.clear();
    for (size_t at = 0; at < whole; at += block) process_block(pending_.data() + at);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(whole));

    const uint64_t frames = produced_.size() / c;
    const uint64_t drop = std::min(frames, skip_);
    skip_ -= drop;
    if (drop < frames) {
      buffer.insert(buffer.end(), produced_.begin() + static_cast<std::ptrdiff_t>(drop * c), produced_.end());
      return true;
    }
    // Otherwise the loop goes on, because everything produced so far was dropped or no whole block
    // had gathered yet.
    if (ended_ && flush_ == 0 && pending_.empty()) return false;
  }
}

}  // namespace sonivera
