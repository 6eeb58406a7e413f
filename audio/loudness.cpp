#include "audio/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "audio/open_source.h"
#include "audio/scan.h"
#include "core/saturate.h"

namespace sonivera {
namespace {

constexpr const char* kMeterError = "loudness meter: ";

std::string meter_text(int code) {
  switch (code) {
    case EBUR128_ERROR_NOMEM: return "out of memory";
    case EBUR128_ERROR_INVALID_MODE: return "invalid mode";
    case EBUR128_ERROR_INVALID_CHANNEL_INDEX: return "invalid channel index";
    default: return "error " + std::to_string(code);
  }
}

struct MeterDeleter {
  void operator()(ebur128_state* st) const { ebur128_destroy(&st); }
};
using Meter = std::unique_ptr<ebur128_state, MeterDeleter>;

// The channel kinds of the meter's default map for a channel count; they
// set each channel's weight (surround 1.41, unused 0).
int default_channel_kind(uint16_t channel, uint16_t channels) {
  if (channels == 4) {
    constexpr int kinds[] = {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND};
    return kinds[channel];
  }
  if (channels == 5) {
    constexpr int kinds[] = {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_LEFT_SURROUND,
                             EBUR128_RIGHT_SURROUND};
    return kinds[channel];
  }
  constexpr int kinds[] = {EBUR128_LEFT,   EBUR128_RIGHT,          EBUR128_CENTER,
                           EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND};
  return channel < 6 ? kinds[channel] : EBUR128_UNUSED;
}

// One channel's meter and its share of the current batch. The momentary
// energy of a recording is the sum of its channels' weighted energies, so a
// meter per channel gives the same map as one meter over all channels, and
// the channels (whose true-peak interpolation is the costly part) can be
// measured on separate threads.
struct ChannelMeter {
  Meter meter;
  std::vector<float> samples;  // the batch, this channel only
  std::vector<double> energy;  // per block of the batch
  std::vector<double> peak;    // per block: the larger of sample and true peak
};

Result<ChannelMeter> make_channel_meter(uint16_t channel, uint16_t channels, uint32_t rate) {
  ChannelMeter m;
  m.meter.reset(ebur128_init(1, rate, EBUR128_MODE_M | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK));
  if (!m.meter) return Error(kMeterError + std::string("cannot measure audio at ") + std::to_string(rate) + " Hz");
  int rc = ebur128_set_channel(m.meter.get(), 0, default_channel_kind(channel, channels));
  if (rc != EBUR128_SUCCESS) return Error(kMeterError + meter_text(rc));
  return m;
}

// Hands the batch to the meter block by block and keeps each block's energy
// and peak.
Status meter_blocks(ChannelMeter& m, uint64_t hop) {
  m.energy.clear();
  m.peak.clear();
  for (size_t at = 0; at < m.samples.size(); at += hop) {
    size_t n = std::min<size_t>(hop, m.samples.size() - at);
    int rc = ebur128_add_frames_float(m.meter.get(), m.samples.data() + at, n);
    if (rc != EBUR128_SUCCESS) return Error(kMeterError + meter_text(rc));
    double l = -HUGE_VAL;
    if (ebur128_loudness_momentary(m.meter.get(), &l) != EBUR128_SUCCESS) l = -HUGE_VAL;
    m.energy.push_back(std::isfinite(l) ? std::pow(10.0, (l + 0.691) / 10.0) : 0.0);
    double sample = 0, true_peak = 0;
    if (ebur128_prev_sample_peak(m.meter.get(), 0, &sample) != EBUR128_SUCCESS) sample = 0;
    if (ebur128_prev_true_peak(m.meter.get(), 0, &true_peak) != EBUR128_SUCCESS) true_peak = 0;
    m.peak.push_back(std::fmax(sample, true_peak));  // fmax passes over NaN
  }
  return {};
}

// Measures the batches of all channels on worker threads while the caller
// decodes the next batch.
class ParallelMeters {
 public:
  ParallelMeters(std::vector<ChannelMeter> meters, uint64_t hop) : meters_(std::move(meters)), hop_(hop) {
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    workers_ = std::min<size_t>(meters_.size(), cores);
    results_.resize(workers_);
  }
  ParallelMeters(const ParallelMeters&) = delete;
  ParallelMeters& operator=(const ParallelMeters&) = delete;
  ~ParallelMeters() { join(); }

  // Starts measuring `frames` interleaved frames; the previous batch must
  // have been collected.
  void start(std::span<const float> interleaved, size_t frames) {
    const size_t c = meters_.size();
    for (size_t ch = 0; ch < c; ++ch) {
      auto& out = meters_[ch].samples;
      out.resize(frames);
      for (size_t i = 0; i < frames; ++i) out[i] = interleaved[i * c + ch];
    }
    for (size_t w = 0; w < workers_; ++w) {
      auto work = [this, w] { results_[w] = run(w); };
      try {
        threads_.emplace_back(work);
      } catch (const std::exception&) {
        work();  // no thread to be had: measure here instead
      }
    }
    running_ = true;
  }

  // Waits for the batch and appends its blocks to the map.
  Status collect(LoudnessMap& map) {
    if (!running_) return {};
    join();
    running_ = false;
    for (auto& st : results_) {
      if (!st) return std::move(st).error();
    }
    const size_t blocks = meters_.front().energy.size();
    for (size_t b = 0; b < blocks; ++b) {
      double energy = 0, peak = 0;
      for (const auto& m : meters_) {
        energy += m.energy[b];
        peak = std::fmax(peak, m.peak[b]);
      }
      map.block_energy.push_back(static_cast<float>(energy));
      map.peak.push_back(static_cast<float>(peak));
    }
    return {};
  }

 private:
  Status run(size_t worker) {
    for (size_t ch = worker; ch < meters_.size(); ch += workers_) {
      if (auto st = meter_blocks(meters_[ch], hop_); !st) return st;
    }
    return {};
  }
  void join() {
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

  std::vector<ChannelMeter> meters_;
  uint64_t hop_;
  size_t workers_;
  std::vector<Status> results_;
  std::vector<std::thread> threads_;
  bool running_ = false;
};

// Blocks handed to the meters at once: few enough thread hand-overs, little
// memory.
constexpr uint64_t kBatchBlocks = 50;

}  // namespace

Result<LoudnessMap> measure_loudness(AudioSource& source, uint64_t total_frames, const ProgressFn& progress,
                                     const CancelCheck& cancel) {
  const uint16_t c = source.channels() > 0 ? source.channels() : 1;
  const uint32_t r = source.sample_rate();
  LoudnessMap map;
  map.hop = loudness_hop(r);

  std::vector<ChannelMeter> meters;
  for (uint16_t ch = 0; ch < c; ++ch) {
    auto m = make_channel_meter(ch, c, r);
    if (!m) return std::move(m).error();
    meters.push_back(std::move(*m));
  }
  ParallelMeters parallel(std::move(meters), map.hop);

  const size_t batch_frames = saturate_cast<size_t>(static_cast<double>(kBatchBlocks) * static_cast<double>(map.hop));
  std::vector<float> pending;
  const uint64_t total = total_frames > 0 ? total_frames : 1;
  uint64_t reported = 0;

  auto report = [&] {
    // Capped: a frame count in the scan smaller than the real length must
    // not report more than all of the work.
    uint64_t done = saturating_mul(saturating_mul(map.block_energy.size(), map.hop), 100) / total;
    uint64_t percent = std::min<uint64_t>(done, 100);
    if (percent > reported) {
      reported = percent;
      if (progress) progress(static_cast<float>(percent) / 100.0f);
    }
  };

  while (true) {
    if (stop_requested(cancel)) return Error::cancelled();
    auto more = source.read(pending);
    if (!more) return std::move(more).error();
    // Whole batches go to the meters; at the end the rest, whose last block
    // may be shorter.
    while (pending.size() / c >= batch_frames || (!*more && pending.size() >= c)) {
      size_t frames = std::min(batch_frames, pending.size() / c);
      if (auto st = parallel.collect(map); !st) return std::move(st).error();
      report();
      parallel.start(pending, frames);
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(frames * c));
    }
    if (!*more) {
      if (auto st = parallel.collect(map); !st) return std::move(st).error();
      return map;
    }
  }
}

}  // namespace sonivera

namespace sonivera {

Result<LoudnessMap> analyze_loudness(const std::filesystem::path& path, const Scan& scan, const ProgressFn& progress,
                                     const CancelCheck& cancel) {
  if (scan.info.no_sound) return LoudnessMap{loudness_hop(scan.info.sample_rate), {}, {}};
  auto source = open_source(path, scan.mp3);
  if (!source) return std::move(source).error();
  return measure_loudness(**source, scan.info.frames, progress, cancel);
}

}  // namespace sonivera
