#include "audio/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <string>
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

Result<Meter> make_meter(uint16_t channels, uint32_t rate) {
  Meter meter(ebur128_init(channels, rate, EBUR128_MODE_M | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK));
  if (!meter) {
    return Error(kMeterError + std::string("cannot measure ") + std::to_string(channels) + " channels at " +
                 std::to_string(rate) + " Hz");
  }
  return meter;
}

// Adds one block to the meter and appends its energy and peak to the map.
Status meter_block(ebur128_state* meter, uint16_t channels, std::span<const float> block, LoudnessMap& map) {
  int rc = ebur128_add_frames_float(meter, block.data(), block.size() / channels);
  if (rc != EBUR128_SUCCESS) return Error(kMeterError + meter_text(rc));

  double l = -HUGE_VAL;
  if (ebur128_loudness_momentary(meter, &l) != EBUR128_SUCCESS) l = -HUGE_VAL;
  map.block_energy.push_back(std::isfinite(l) ? static_cast<float>(std::pow(10.0, (l + 0.691) / 10.0)) : 0.0f);

  double peak = 0;
  for (unsigned c = 0; c < channels; ++c) {
    double sample = 0, true_peak = 0;
    if (ebur128_prev_sample_peak(meter, c, &sample) != EBUR128_SUCCESS) sample = 0;
    if (ebur128_prev_true_peak(meter, c, &true_peak) != EBUR128_SUCCESS) true_peak = 0;
    peak = std::fmax(peak, std::fmax(sample, true_peak));  // fmax passes over NaN
  }
  map.peak.push_back(static_cast<float>(peak));
  return {};
}

}  // namespace

Result<LoudnessMap> measure_loudness(AudioSource& source, uint64_t total_frames, const ProgressFn& progress) {
  const uint16_t c = source.channels() > 0 ? source.channels() : 1;
  const uint32_t r = source.sample_rate();
  LoudnessMap map;
  map.hop = loudness_hop(r);

  auto meter = make_meter(c, r);
  if (!meter) return std::move(meter).error();

  const size_t w = saturate_cast<size_t>(static_cast<double>(c) * static_cast<double>(map.hop));
  std::vector<float> pending;
  pending.reserve(2 * w);
  const uint64_t total = total_frames > 0 ? total_frames : 1;
  uint64_t reported = 0;

  while (true) {
    auto more = source.read(pending);
    if (!more) return std::move(more).error();

    // Whole blocks go to the meter straight from the buffer; only the tail
    // of less than one block is moved to the front afterwards.
    size_t at = 0;
    while (pending.size() - at >= w) {
      if (auto st = meter_block(meter->get(), c, std::span(pending).subspan(at, w), map); !st) return std::move(st).error();
      at += w;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));

    if (!*more) {
      if (pending.size() >= c) {
        if (auto st = meter_block(meter->get(), c, pending, map); !st) return std::move(st).error();
      }
      return map;
    }
    // Capped: a frame count in the scan smaller than the real length must not
    // report more than all of the work.
    uint64_t percent = std::min<uint64_t>(saturating_mul(saturating_mul(map.block_energy.size(), map.hop), 100) / total, 100);
    if (percent > reported) {
      reported = percent;
      if (progress) progress(static_cast<float>(percent) / 100.0f);
    }
  }
}

}  // namespace sonivera

namespace sonivera {

Result<LoudnessMap> analyze_loudness(const std::filesystem::path& path, const Scan& scan, const ProgressFn& progress) {
  if (scan.info.no_sound) return LoudnessMap{loudness_hop(scan.info.sample_rate), {}, {}};
  auto source = open_source(path, scan.mp3);
  if (!source) return std::move(source).error();
  return measure_loudness(**source, scan.info.frames, progress);
}

}  // namespace sonivera
