#include "audio/loudness_meter.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace sonivera {
namespace {

constexpr const char* kMeterError = "loudness meter: ";
constexpr uint32_t kMinRate = 16;
constexpr uint32_t kMaxRate = 2822400;

// The two stages of the K-weighting (the head's high shelf and the
// high-pass), multiplied into one fourth-order filter, with every
// expression of the reference meter in its order, so that the coefficients
// are the same doubles.
struct KFilter {
  double b[5];
  double a[5];
};

KFilter k_filter(uint32_t rate) {
  constexpr double pi = std::numbers::pi;
  double f0 = 1681.974450955533;
  double G = 3.999843853973347;
  double Q = 0.7071752369554196;
  double K = std::tan(pi * f0 / static_cast<double>(rate));
  double Vh = std::pow(10.0, G / 20.0);
  double Vb = std::pow(Vh, 0.4996667741545416);
  double pb[3] = {0.0, 0.0, 0.0};
  double pa[3] = {1.0, 0.0, 0.0};
  const double rb[3] = {1.0, -2.0, 1.0};
  double ra[3] = {1.0, 0.0, 0.0};
  double a0 = 1.0 + K / Q + K * K;
  pb[0] = (Vh + Vb * K / Q + K * K) / a0;
  pb[1] = 2.0 * (K * K - Vh) / a0;
  pb[2] = (Vh - Vb * K / Q + K * K) / a0;
  pa[1] = 2.0 * (K * K - 1.0) / a0;
  pa[2] = (1.0 - K / Q + K * K) / a0;
  f0 = 38.13547087602444;
  Q = 0.5003270373238773;
  K = std::tan(pi * f0 / static_cast<double>(rate));
  ra[1] = 2.0 * (K * K - 1.0) / (1.0 + K / Q + K * K);
  ra[2] = (1.0 - K / Q + K * K) / (1.0 + K / Q + K * K);
  KFilter f;
  f.b[0] = pb[0] * rb[0];
  f.b[1] = pb[0] * rb[1] + pb[1] * rb[0];
  f.b[2] = pb[0] * rb[2] + pb[1] * rb[1] + pb[2] * rb[0];
  f.b[3] = pb[1] * rb[2] + pb[2] * rb[1];
  f.b[4] = pb[2] * rb[2];
  f.a[0] = pa[0] * ra[0];
  f.a[1] = pa[0] * ra[1] + pa[1] * ra[0];
  f.a[2] = pa[0] * ra[2] + pa[1] * ra[1] + pa[2] * ra[0];
  f.a[3] = pa[1] * ra[2] + pa[2] * ra[1];
  f.a[4] = pa[2] * ra[2];
  return f;
}

// The reference's polyphase interpolator: a Hann-windowed sinc of 49 taps,
// 4× below 96 kHz, 2× below 192 kHz, none above (the sample peak is then
// the true peak). Its output phases are grouped by the input frames their
// taps reach, so that a group reads each input once for all its phases.
struct PhaseGroup {
  std::vector<int> delay;     // of each tap, in input frames
  std::vector<double> coeff;  // phase by phase, each in the order of `delay`
  int phases = 0;
};

struct Interpolator {
  int history = 0;  // input frames before the current one that a tap reaches
  std::vector<PhaseGroup> groups;
};

Interpolator interpolator(uint32_t rate) {
  constexpr double pi = std::numbers::pi;
  constexpr unsigned taps = 49;
  const unsigned factor = rate < 96000 ? 4 : rate < 192000 ? 2 : 0;
  Interpolator interp;
  if (factor == 0) return interp;
  interp.history = static_cast<int>((taps + factor - 1) / factor) - 1;
  std::vector<PhaseGroup> phases(factor);
  for (unsigned j = 0; j < taps; j++) {
    double m = static_cast<double>(j) - static_cast<double>(taps - 1) / 2.0;
    double c = 1.0;
    if (std::fabs(m) > 0.000001) c = std::sin(m * pi / factor) / (m * pi / factor);
    c *= 0.5 * (1 - std::cos(2 * pi * j / (taps - 1)));
    if (std::fabs(c) > 0.000001) {
      phases[j % factor].delay.push_back(static_cast<int>(j / factor));
      phases[j % factor].coeff.push_back(c);
    }
  }
  // At most three phases to a group: their sums must stay in registers.
  for (PhaseGroup& phase : phases) {
    auto same = std::find_if(interp.groups.begin(), interp.groups.end(),
                             [&](const PhaseGroup& g) { return g.delay == phase.delay && g.phases < 3; });
    if (same == interp.groups.end()) {
      phase.phases = 1;
      interp.groups.push_back(std::move(phase));
    } else {
      same->coeff.insert(same->coeff.end(), phase.coeff.begin(), phase.coeff.end());
      ++same->phases;
    }
  }
  return interp;
}

// The reference's default channel map as weights: left, right and centre
// 1, surround 1.41, others (the LFE of 5.1 and channels past the sixth) 0.
std::vector<double> channel_weights(uint16_t channels) {
  std::vector<double> w(channels, 0.0);
  for (uint16_t c = 0; c < channels; ++c) {
    if (channels == 4) {
      w[c] = c < 2 ? 1.0 : 1.41;
    } else if (channels == 5) {
      w[c] = c < 3 ? 1.0 : 1.41;
    } else {
      constexpr double six[] = {1.0, 1.0, 1.0, 0.0, 1.41, 1.41};
      w[c] = c < 6 ? six[c] : 0.0;
    }
  }
  return w;
}

using D2 = double __attribute__((vector_size(16)));
using D4 = double __attribute__((vector_size(32)));
using F4 = float __attribute__((vector_size(16)));

// The largest magnitude among the outputs of P phases over `n` input frames;
// x has the tap history before x[0]. Each output is summed tap by tap in
// the reference's order in doubles and rounded to a float, so the peak is
// the reference's to the bit. Eight outputs of each phase at a time, in
// independent sums: one sum alone would wait on each of its additions.
template <int P>
[[gnu::always_inline]] inline float group_peak_of(const double* x, size_t n, const int* delay, const double* coeff,
                                                  size_t taps) {
  F4 best = {0, 0, 0, 0};
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    D4 lo[P], hi[P];
    for (int p = 0; p < P; ++p) lo[p] = hi[p] = D4{0, 0, 0, 0};
    for (size_t t = 0; t < taps; ++t) {
      const double* q = x + i - delay[t];
      D4 v0, v1;
      std::memcpy(&v0, q, sizeof v0);
      std::memcpy(&v1, q + 4, sizeof v1);
      for (int p = 0; p < P; ++p) {
        const double c = coeff[p * taps + t];
        lo[p] += v0 * D4{c, c, c, c};
        hi[p] += v1 * D4{c, c, c, c};
      }
    }
    for (int p = 0; p < P; ++p) {
      for (const D4& acc : {lo[p], hi[p]}) {
        const F4 out = __builtin_convertvector(acc, F4);
        const F4 mag = out < 0 ? -out : out;  // NaN stays NaN and never wins below
        best = mag > best ? mag : best;
      }
    }
  }
  float peak = std::max(std::max(best[0], best[1]), std::max(best[2], best[3]));
  for (; i < n; ++i) {
    for (int p = 0; p < P; ++p) {
      double acc = 0;
      for (size_t t = 0; t < taps; ++t) acc += x[static_cast<std::ptrdiff_t>(i) - delay[t]] * coeff[p * taps + t];
      const float out = static_cast<float>(acc);
      const float mag = out < 0 ? -out : out;
      if (mag > peak) peak = mag;
    }
  }
  return peak;
}

// The AVX2 copy does four of the sums in one instruction; the results are
// the same. ThreadSanitizer instruments the copies' resolver, which the
// loader runs before the sanitizer's runtime is up, so that build keeps the
// default copy only.
#if defined(__SANITIZE_THREAD__)
#define SONIVERA_AVX2_COPY
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SONIVERA_AVX2_COPY
#endif
#endif
#ifndef SONIVERA_AVX2_COPY
#define SONIVERA_AVX2_COPY __attribute__((target_clones("avx2", "default")))
#endif

SONIVERA_AVX2_COPY float group_peak(const double* x, size_t n, const PhaseGroup& g) {
  const size_t taps = g.delay.size();
  switch (g.phases) {
    case 1: return group_peak_of<1>(x, n, g.delay.data(), g.coeff.data(), taps);
    case 2: return group_peak_of<2>(x, n, g.delay.data(), g.coeff.data(), taps);
    default: return group_peak_of<3>(x, n, g.delay.data(), g.coeff.data(), taps);
  }
}

// The largest magnitude among n samples, NaN passed over: four at a time,
// in vectors of the width every x86-64 has.
float largest_magnitude(const double* x, size_t n) {
  D2 best0 = {0, 0}, best1 = {0, 0};
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    D2 v0, v1;
    std::memcpy(&v0, x + i, sizeof v0);
    std::memcpy(&v1, x + i + 2, sizeof v1);
    const D2 mag0 = v0 < 0 ? -v0 : v0;
    const D2 mag1 = v1 < 0 ? -v1 : v1;
    best0 = mag0 > best0 ? mag0 : best0;
    best1 = mag1 > best1 ? mag1 : best1;
  }
  double peak = std::max(std::max(best0[0], best0[1]), std::max(best1[0], best1[1]));
  for (; i < n; ++i) {
    const double mag = x[i] < 0 ? -x[i] : x[i];
    if (mag > peak) peak = mag;
  }
  return static_cast<float>(peak);  // the largest of floats: exact
}

// The reference filters with flush-to-zero on, so a decaying filter state
// becomes zero instead of running through denormals (which are also slow).
class FlushToZero {
 public:
#if defined(__SSE2__)
  FlushToZero() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | _MM_FLUSH_ZERO_ON); }
  ~FlushToZero() { _mm_setcsr(saved_); }

 private:
  unsigned saved_;
#endif
};

// One filter step; v holds the filter's last four intermediate values,
// newest first. The reference subtracts the feedback terms newest first,
// each waiting on the last; here the three older ones are taken first,
// while the newest is still being computed, and the step waits only on one
// multiplication and one subtraction. The filtered samples differ from the
// reference's in their last bits, the energies (rounded to floats) almost
// never.
// T is double, or a vector of two doubles for two channels at once.
template <class T>
[[gnu::always_inline]] inline T k_step(const KFilter& k, T x, T* v) {
  const T older = x - k.a[4] * v[3] - k.a[3] * v[2] - k.a[2] * v[1];
  const T v0 = older - k.a[1] * v[0];
  const T y = k.b[0] * v0 + k.b[1] * v[0] + k.b[2] * v[1] + k.b[3] * v[2] + k.b[4] * v[3];
  v[3] = v[2];
  v[2] = v[1];
  v[1] = v[0];
  v[0] = v0;
  return y;
}

}  // namespace

struct LoudnessMeter::State {
  uint16_t channels = 1;
  uint64_t hop = 1;
  // The momentary window: four of the reference's 100 ms, which it rounds
  // where the hop truncates, so it need not be four hops.
  uint64_t window = 4;
  // Blocks kept for the window: those it can reach, and the one filling.
  uint64_t ring_blocks = 5;
  KFilter k{};
  Interpolator interp;
  std::vector<double> weight;

  // Per channel.
  std::vector<double> state;    // filter state v1..v4, four per channel
  std::vector<double> input;    // tap history, then the current run
  std::vector<double> squares;  // squared filtered samples of the kept blocks
  std::vector<double> sums;     // per kept block: the sum of its squares
  std::vector<float> sample_peak;
  std::vector<float> true_peak;

  uint64_t block = 0;   // index of the block filling
  uint64_t filled = 0;  // frames in it
  LoudnessMap map;

  size_t slot(uint64_t b) const { return static_cast<size_t>(b % ring_blocks); }
  double* channel_squares(uint16_t c) { return squares.data() + static_cast<size_t>(c) * ring_blocks * hop; }
  double& block_sum(uint64_t b, uint16_t c) { return sums[slot(b) * channels + c]; }

  void run(const float* p, uint64_t n);
  void filter(uint16_t c, uint64_t n);
  void filter_pair(uint16_t c, uint64_t n);
  double window_sum(uint16_t c);
  void close_block();
};

Result<LoudnessMeter> LoudnessMeter::create(uint16_t channels, uint32_t sample_rate) {
  if (sample_rate < kMinRate || sample_rate > kMaxRate) {
    return Error(kMeterError + std::string("cannot measure audio at ") + std::to_string(sample_rate) + " Hz");
  }
  auto s = std::make_unique<State>();
  s->channels = channels > 0 ? channels : 1;
  s->hop = loudness_hop(sample_rate);
  s->window = 4 * ((static_cast<uint64_t>(sample_rate) + 5) / 10);
  s->ring_blocks = (s->window + s->hop - 1) / s->hop + 1;
  s->k = k_filter(sample_rate);
  s->interp = interpolator(sample_rate);
  s->weight = channel_weights(s->channels);
  const size_t c = s->channels;
  s->state.assign(4 * c, 0.0);
  s->input.assign(c * (static_cast<size_t>(s->interp.history) + s->hop), 0.0);
  s->squares.assign(c * s->ring_blocks * s->hop, 0.0);
  s->sums.assign(c * s->ring_blocks, 0.0);
  s->sample_peak.assign(c, 0.0f);
  s->true_peak.assign(c, 0.0f);
  s->map.hop = s->hop;
  return LoudnessMeter(std::move(s));
}

LoudnessMeter::LoudnessMeter(std::unique_ptr<State> state) : state_(std::move(state)) {}
LoudnessMeter::LoudnessMeter(LoudnessMeter&&) noexcept = default;
LoudnessMeter& LoudnessMeter::operator=(LoudnessMeter&&) noexcept = default;
LoudnessMeter::~LoudnessMeter() = default;

const LoudnessMap& LoudnessMeter::map() const { return state_->map; }
LoudnessMap LoudnessMeter::take() && { return std::move(state_->map); }

void LoudnessMeter::push(std::span<const float> samples) {
  State& s = *state_;
  FlushToZero ftz;
  uint64_t frames = samples.size() / s.channels;
  const float* p = samples.data();
  while (frames > 0) {
    const uint64_t n = std::min(frames, s.hop - s.filled);
    s.run(p, n);
    s.filled += n;
    p += n * s.channels;
    frames -= n;
    if (s.filled == s.hop) s.close_block();
  }
}

void LoudnessMeter::finish() {
  if (state_->filled > 0) state_->close_block();
}

// `n` frames of the block filling, all channels.
void LoudnessMeter::State::run(const float* p, uint64_t n) {
  const size_t h = static_cast<size_t>(interp.history);
  const size_t stride = h + hop;
  for (uint16_t c = 0; c < channels; ++c) {
    double* in = input.data() + c * stride;
    for (uint64_t i = 0; i < n; ++i) in[h + i] = p[i * channels + c];
    sample_peak[c] = std::max(sample_peak[c], largest_magnitude(in + h, n));
    for (const PhaseGroup& group : interp.groups) true_peak[c] = std::max(true_peak[c], group_peak(in + h, n, group));
  }
  // Channels in pairs: the filter is one chain of dependent steps per
  // channel, and two of them share each instruction.
  uint16_t c = 0;
  for (; c + 1 < channels; c += 2) filter_pair(c, n);
  if (c < channels) filter(c, n);
  // The newest inputs become the tap history of the next run.
  for (uint16_t ch = 0; ch < channels; ++ch) {
    double* in = input.data() + ch * stride;
    std::copy(in + n, in + n + h, in);
  }
}

void LoudnessMeter::State::filter(uint16_t c, uint64_t n) {
  const KFilter kf = k;
  const double* in = input.data() + c * (static_cast<size_t>(interp.history) + hop) + interp.history;
  double* sq = channel_squares(c) + slot(block) * hop + filled;
  double v[4];
  std::copy_n(state.data() + 4 * c, 4, v);
  double sum = block_sum(block, c);
  for (uint64_t i = 0; i < n; ++i) {
    const double y = k_step(kf, in[i], v);
    const double y2 = y * y;
    sq[i] = y2;
    sum += y2;
  }
  block_sum(block, c) = sum;
  std::copy_n(v, 4, state.data() + 4 * c);
}

// Two channels in the two halves of a vector: the same steps as `filter`,
// lane by lane.
void LoudnessMeter::State::filter_pair(uint16_t c, uint64_t n) {
  const KFilter kf = k;
  const size_t stride = static_cast<size_t>(interp.history) + hop;
  const double* in0 = input.data() + c * stride + interp.history;
  const double* in1 = in0 + stride;
  double* sq0 = channel_squares(c) + slot(block) * hop + filled;
  double* sq1 = channel_squares(c + 1) + slot(block) * hop + filled;
  const double* s0 = state.data() + 4 * c;
  const double* s1 = s0 + 4;
  D2 v[4] = {{s0[0], s1[0]}, {s0[1], s1[1]}, {s0[2], s1[2]}, {s0[3], s1[3]}};
  D2 sum = {block_sum(block, c), block_sum(block, c + 1)};
  for (uint64_t i = 0; i < n; ++i) {
    const D2 y = k_step(kf, D2{in0[i], in1[i]}, v);
    const D2 y2 = y * y;
    sq0[i] = y2[0];
    sq1[i] = y2[1];
    sum += y2;
  }
  block_sum(block, c) = sum[0];
  block_sum(block, c + 1) = sum[1];
  for (int j = 0; j < 4; ++j) {
    state[4 * c + j] = v[j][0];
    state[4 * (c + 1) + j] = v[j][1];
  }
}

// The sum of squares over the window ending now: the part of its oldest
// block that it covers, then each later block's own sum, oldest first.
// Before the first frame there is silence.
double LoudnessMeter::State::window_sum(uint16_t c) {
  const uint64_t end = block * hop + filled;
  const uint64_t first = end > window ? end - window : 0;
  const uint64_t oldest = first / hop;
  const uint64_t offset = first % hop;
  double sum = 0;
  if (offset == 0) {
    sum += block_sum(oldest, c);
  } else {
    const double* sq = channel_squares(c) + slot(oldest) * hop;
    for (uint64_t i = offset; i < hop; ++i) sum += sq[i];
  }
  for (uint64_t b = oldest + 1; b <= block; ++b) sum += block_sum(b, c);
  return sum;
}

void LoudnessMeter::State::close_block() {
  // The reference's momentary energy: each channel's sum, weighted, then
  // divided by the window's length. Digital silence, and a filter that a NaN
  // or an infinity has reached, measure as 0.
  double energy = 0;
  for (uint16_t c = 0; c < channels; ++c) {
    if (weight[c] == 0) continue;
    double sum = window_sum(c);
    if (weight[c] != 1.0) sum *= weight[c];
    energy += sum;
  }
  energy /= static_cast<double>(window);
  map.block_energy.push_back(std::isfinite(energy) && energy > 0 ? static_cast<float>(energy) : 0.0f);

  float peak = 0;
  for (uint16_t c = 0; c < channels; ++c) peak = std::max({peak, sample_peak[c], true_peak[c]});
  map.peak.push_back(peak);

  ++block;
  filled = 0;
  for (uint16_t c = 0; c < channels; ++c) block_sum(block, c) = 0;
  std::fill(sample_peak.begin(), sample_peak.end(), 0.0f);
  std::fill(true_peak.begin(), true_peak.end(), 0.0f);
}

}  // namespace sonivera
