/*
 * Tests noise reduction from the choice of quiet blocks to the cleaned output. Block levels select
 * quiet moments, learn_noise_print averages their power spectra per channel into a print, and
 * DenoiseSource applies that print while reading from an inner source. Learning moves the source
 * it reads, and several denoisers may share one source, so the tests seek back to a known frame
 * before relying on the position. Synthetic signals make the expected levels, lengths and
 * amplitudes computable.
 */
#include "audio/denoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "audio/scan.h"
#include "support/media_fixtures.h"
#include "support/read_source.h"
#include "support/synthetic_source.h"
#include "support/temp_dir.h"
#include "support/white_noise.h"

namespace sonivera {
namespace {

using testing::first_mismatch;
using testing::read_rest;
using testing::SyntheticSource;
using testing::TempDir;

constexpr uint32_t kRate = 44100;
constexpr uint64_t kHop = 2205;  // 50 ms at 44.1 kHz
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The scan's 50 ms levels: RMS over all channels, in dBFS.
Loudness levels_of(AudioSource& source, uint64_t hop) {
  // Measures from frame 0 wherever the source stood, and leaves it at its end.
  EXPECT_TRUE(source.seek(0).ok());
  const auto all = read_rest(source);
  const size_t block = hop * source.channels();
  std::vector<float> levels;
  for (size_t at = 0; at < all.size(); at += block) {
    double sum = 0;
    // The last block may be shorter than a hop and is averaged over its own length, so a short
    // tail does not look quieter than it is.
    const size_t end = std::min(all.size(), at + block);
    for (size_t i = at; i < end; ++i) sum += double{all[i]} * all[i];
    // The floor of 1e-18 keeps the logarithm finite: digital silence comes out as -180 dBFS
    // instead of minus infinity.
    levels.push_back(static_cast<float>(10 * std::log10(std::max(sum / static_cast<double>(end - at), 1e-18))));
  }
  return Loudness{hop, levels};
}

// Noise alone for the first two seconds, then a 1 kHz tone over it.
testing::SampleFn tone_over_noise(float tone, float noise) {
  // Captures by value, because the returned function is used after this call has ended. The value
  // depends only on frame and channel, and the tone's phase follows the absolute frame number, so
  // it can be measured later from any range.
  return [=](uint64_t frame, uint16_t channel) {
    float x = testing::noise_sample(frame, channel, noise);
    if (frame >= 2 * kRate) x += tone * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * frame / kRate));
    return x;
  };
}

// Both bounds are indices into the interleaved vector, not frames, and the range must not be
// empty.
double rms(const std::vector<float>& v, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double{v[i]} * v[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// Amplitude of the 1 kHz component of one channel over frames [from, to).
double tone_amplitude(const std::vector<float>& v, uint16_t channels, uint16_t channel, uint64_t from, uint64_t to) {
  // Correlates with a sine and a cosine. A tone of amplitude A over N frames gives sums of N * A /
  // 2 times the cosine and sine of its phase shift, so their hypotenuse times 2 / N is A whatever
  // the shift. The range should hold whole periods, as two seconds of 1 kHz do.
  double s = 0, c = 0;
  for (uint64_t f = from; f < to; ++f) {
    const double phase = 2 * std::numbers::pi * 1000.0 * f / kRate;
    s += v[f * channels + channel] * std::sin(phase);
    c += v[f * channels + channel] * std::cos(phase);
  }
  return 2 * std::hypot(s, c) / static_cast<double>(to - from);
}

NoisePrint learned(AudioSource& source) {
  // The levels are measured on the same source and hop that the learning then reads, so block
  // numbers mean the same frames in both.
  auto print = learn_noise_print(source, levels_of(source, kHop));
  EXPECT_TRUE(print.ok()) << print.error().text();
  EXPECT_TRUE(print->has_value());
  // Learning leaves the source at its last quiet block.
  EXPECT_TRUE(source.seek(0).ok());
  return print->value();
}

TEST(QuietBlocks, FollowTheCandidateRules) {
  // Builds a level list from runs of count and level, so {9, -40} followed by {300, -33} makes 309
  // blocks.
  auto levels = [](std::initializer_list<std::pair<size_t, float>> runs) {
    std::vector<float> out;
    for (auto [count, level] : runs) out.insert(out.end(), count, level);
    return out;
  };
  auto first = [](size_t n) {
    std::vector<uint64_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = i;
    return v;
  };
  struct Case {
    const char* name;
    std::vector<float> levels;
    std::optional<std::vector<uint64_t>> expected;
  };
  // The number taken is a twentieth of the candidates, rounded down and held between 10 and 400:
  // 219 gives 10, 7999 gives 399, and 9000 would give 450 but stops at 400. In the last case the
  // limit is 15, yet blocks at -33 lie 7 dB above the quietest, so only nine qualify and nothing
  // is learned.
  const Case cases[] = {
      {"nine usable blocks among unusable ones", levels({{9, -50.0f}, {1, -kInf}, {1, kNan}, {1, -90.0f}, {1, -95.0f}}),
       std::nullopt},
      {"quietest exactly -30 dBFS is learned from", levels({{10, -30.0f}}), first(10)},
      {"quietest at -29.9 dBFS is too loud", levels({{10, -29.9f}}), std::nullopt},
      {"219 candidates take 10, in block order", levels({{219, -40.0f}}), first(10)},
      {"7999 candidates take 399", levels({{7999, -40.0f}}), first(399)},
      {"8000 candidates take 400", levels({{9000, -40.0f}}), first(400)},
      {"fewer than ten within 6 dB", levels({{9, -40.0f}, {300, -33.0f}}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quiet_blocks(c.levels), c.expected);
  }
}

TEST(QuietBlocks, TakeExactlySixDecibelsAboveTheQuietestAndSortByIndex) {
  // 300 candidates give a limit of 15: twelve at the floor, one 6 dB above
  // (taken), one 6.01 dB above (not), the rest loud.
  std::vector<float> levels(300, -10.0f);
  for (size_t i = 100; i < 112; ++i) levels[i] = -40.0f;
  levels[250] = -34.0f;
  // Twelve, one and this one make 14, still under the limit of 15, so this block is left out by
  // its level alone and not for lack of room.
  levels[5] = -33.99f;
  std::vector<uint64_t> expected;
  for (uint64_t i = 100; i < 112; ++i) expected.push_back(i);
  expected.push_back(250);
  EXPECT_EQ(quiet_blocks(levels), expected);
}

TEST(NoiseFftSize, IsTheLargestPowerOfTwoNotAboveTheHop) {
  // The pairs 511 and 512 sit on both sides of a power of two. The hops 1 and 100000 show the
  // bounds of 256 and 8192, and there the lower bound is larger than the hop itself.
  const std::pair<uint64_t, uint64_t> cases[] = {{400, 256},   {511, 256},   {512, 512},   {1103, 1024},   {2205, 2048},
                                                 {2400, 2048}, {4800, 4096}, {9600, 8192}, {100000, 8192}, {1, 256}};
  for (auto [hop, n] : cases) EXPECT_EQ(noise_fft_size(hop), n) << hop;
}

TEST(DenoiseStrength, ComesFromTheLevelTable) {
  // The first number is the lowest gain as a factor: 8 dB down is 10^(-8/20) = 0.398, 14 dB is
  // 0.1995 and 20 dB is 0.1. Off has a factor of 1, which leaves the signal as it is.
  EXPECT_EQ(denoise_strength(DenoiseLevel::Off), (DenoiseStrength{1.0f, 0.0f}));
  EXPECT_EQ(denoise_strength(DenoiseLevel::Light), (DenoiseStrength{0.39810717f, 1.5f}));
  EXPECT_EQ(denoise_strength(DenoiseLevel::Medium), (DenoiseStrength{0.19952624f, 2.0f}));
  EXPECT_EQ(denoise_strength(DenoiseLevel::Strong), (DenoiseStrength{0.1f, 3.0f}));
}

// White noise of variance σ² has E|X_k|² = σ² Σ w² = σ² n / 2 for the
// square-root Hann window, with the transform unnormalised.
TEST(LearnNoisePrint, IsTheMeanPowerSpectrumOfEachChannel) {
  // The amplitudes differ by four and so the powers by sixteen, which makes swapped or mixed
  // channels miss the 10 % tolerance by far.
  const float a0 = 0.02f, a1 = 0.005f;
  SyntheticSource source(2, kRate, 4 * kRate,
                         [&](uint64_t f, uint16_t c) { return testing::noise_sample(f, c, c == 0 ? a0 : a1); });
  const NoisePrint print = learned(source);
  ASSERT_EQ(print.fft_size, 2048u);
  ASSERT_EQ(print.spectra.size(), 2u);
  for (uint16_t c = 0; c < 2; ++c) {
    const auto& s = print.spectra[c];
    // A real transform of 2048 points has 2048 / 2 + 1 = 1025 bins. The mean below leaves out the
    // first and the last.
    ASSERT_EQ(s.size(), 1025u);
    double mean = 0;
    for (size_t k = 1; k < s.size() - 1; ++k) mean += s[k];
    mean /= static_cast<double>(s.size() - 2);
    const double a = c == 0 ? a0 : a1;
    // Noise spread evenly over -a to a has the variance a² / 3, which stands in for σ² in the
    // formula above.
    EXPECT_NEAR(mean / (a * a / 3 * 2048 / 2), 1.0, 0.1) << "channel " << c;
  }
}

TEST(LearnNoisePrint, SkipsBlocksTooCloseToTheEndToFillAWindow) {
  // Ten quiet blocks at the end; the last one can fill its window only when
  // the source holds 2048 frames from its start.
  std::vector<float> levels(10, -10.0f);
  // Ten is also the fewest blocks that can be learned from. With a tail of 2047 frames the last
  // block drops out, nine remain and no print results; with 2048 all ten count, although that
  // block is still shorter than a hop of 2205.
  levels.insert(levels.end(), 10, -40.0f);
  for (uint64_t tail : {2047u, 2048u}) {
    SyntheticSource source(1, kRate, 19 * kHop + tail, testing::white_noise(0.01f));
    auto print = learn_noise_print(source, Loudness{kHop, levels});
    ASSERT_TRUE(print.ok());
    EXPECT_EQ(print->has_value(), tail == 2048) << tail;
  }
}

TEST(LearnNoisePrint, NoQuietMomentOrASourceErrorIsReported) {
  SyntheticSource source(1, kRate, kRate, testing::white_noise(0.01f));
  // Blocks at -20 dBFS are all above the -30 limit. Finding no quiet moment is a normal result
  // without a print, not an error.
  auto none = learn_noise_print(source, Loudness{kHop, std::vector<float>(20, -20.0f)});
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());

  source.fail_from(0, "disk gone");
  // These levels do qualify, so learning has to read the source and meets its failure, which comes
  // back with its text unchanged.
  auto failed = learn_noise_print(source, Loudness{kHop, std::vector<float>(20, -40.0f)});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "disk gone");
}

TEST(LearnFileNoisePrint, OpensTheRecordingAsItsScanSaysAnMp3ThroughItsIndex) {
  TempDir dir;
  // Noise alone, then a loud tone over it.
  const auto wav = testing::ffmpeg(
      {"-f", "lavfi", "-i", "aevalsrc=0.02*(random(0)-0.5)+if(gt(t\\,2)\\,0.4*sin(1000*2*PI*t)\\,0):s=44100:d=4",
       "-c:a", "pcm_s16le"},
      dir / "rec.wav");
  const auto mp3 = testing::ffmpeg({"-i", wav.string(), "-c:a", "libmp3lame", "-b:a", "192k"}, dir / "rec.mp3");
  for (const auto& path : {wav, mp3}) {
    SCOPED_TRACE(path.filename().string());
    auto scan = scan_file(path, [](float) {});
    ASSERT_TRUE(scan.ok()) << scan.error().text();
    // Only the scan of the MP3 carries an index, and learning has to cope with both kinds.
    EXPECT_EQ(scan->mp3 != nullptr, path == mp3);
    auto print = learn_file_noise_print(path, *scan);
    ASSERT_TRUE(print.ok()) << print.error().text();
    ASSERT_TRUE(print->has_value());
    EXPECT_EQ((*print)->fft_size, 2048u);
    EXPECT_EQ((*print)->spectra.size(), 1u);
  }
  std::filesystem::remove(wav);
  auto scan = scan_file(mp3, [](float) {});
  ASSERT_TRUE(scan.ok());
  // The file goes away after its scan, so the failure can only come from learning opening it
  // again.
  std::filesystem::remove(mp3);
  auto gone = learn_file_noise_print(mp3, *scan);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().text(), "No such file or directory (os error 2)");
}

TEST(DenoiseSource, LowersTheNoiseFloorAndKeepsTheTone) {
  SyntheticSource source(2, kRate, 6 * kRate, tone_over_noise(0.25f, 0.02f));
  const NoisePrint print = learned(source);
  const auto input = source.samples(0, 6 * kRate);
  // Well below the level's floor of 8, 14 or 20 dB, which random peaks of
  // the noise and the smoothing of the gains keep from being reached.
  const std::pair<DenoiseLevel, double> levels[] = {
      {DenoiseLevel::Light, 5.0}, {DenoiseLevel::Medium, 8.0}, {DenoiseLevel::Strong, 12.0}};
  for (auto [level, least_db] : levels) {
    SCOPED_TRACE(static_cast<int>(level));
    DenoiseSource denoised(source, print, level);
    // The denoisers of all three levels read the same source, and the previous one left it further
    // on, so each run begins with a seek.
    ASSERT_TRUE(denoised.seek(0).ok());
    const auto output = read_rest(denoised, 6 * kRate);
    ASSERT_EQ(output.size(), input.size());
    // Noise alone, away from the start and the tone's onset.
    const double before = rms(input, kRate, 2 * 18 * kRate / 10);
    // The bounds count interleaved stereo samples: 44100 to 158760 is 0.5 s to 1.8 s, which ends
    // before the tone starts at 2 s.
    const double after = rms(output, kRate, 2 * 18 * kRate / 10);
    const double reduction_db = 20 * std::log10(before / after);
    EXPECT_GT(reduction_db, least_db);
    for (uint16_t c = 0; c < 2; ++c) {
      // Measured from 3 s to 5 s, a second after the onset and 2000 whole periods long. Zero dB
      // means the tone kept its amplitude of 0.25.
      const double tone_db = 20 * std::log10(tone_amplitude(output, 2, c, 3 * kRate, 5 * kRate) / 0.25);
      EXPECT_LT(std::fabs(tone_db), 1.0) << "channel " << c;
    }
  }
}

TEST(DenoiseSource, ReadingAfterASeekContinuesTheOfflineRun) {
  SyntheticSource source(2, kRate, 4 * kRate, tone_over_noise(0.25f, 0.02f));
  const NoisePrint print = learned(source);
  DenoiseSource denoised(source, print, DenoiseLevel::Medium);
  // Read without any seek, since learned() has already put the source back at frame 0.
  const auto offline = read_rest(denoised);
  const uint64_t n = print.fft_size, hop = n / 4;

  // Within the pre-roll the seek starts from frame 0, like the offline run.
  for (uint64_t t : {uint64_t{0}, uint64_t{1000}, 8 * n - 1}) {
    ASSERT_TRUE(denoised.seek(t).ok());
    const auto part = read_rest(denoised, 4096);
    EXPECT_EQ(first_mismatch(offline, t * 2, part), -1) << t;
  }
  // Further on, on the same hop grid, the smoothed gains have settled.
  for (uint64_t t : {12 * n, 3 * kRate / hop * hop}) {
    ASSERT_TRUE(denoised.seek(t).ok());
    const auto part = read_rest(denoised, 4096);
    ASSERT_EQ(part.size(), 8192u);
    float worst = 0;
    for (size_t i = 0; i < part.size(); ++i) worst = std::max(worst, std::fabs(part[i] - offline[t * 2 + i]));
    EXPECT_LT(worst, 1e-5f) << t;
  }
}

TEST(DenoiseSource, AtLevelOffGivesTheInputFromTheFrameSoughtAndAShortTail) {
  const NoisePrint print{{std::vector<float>(1025, 1.0f)}, 2048};
  const uint64_t hop = 512;
  // The lengths cover a whole number of hops, one frame more, one frame less than the next, and a
  // source shorter than a hop.
  for (uint64_t frames : {uint64_t{40 * 512}, uint64_t{40 * 512 + 1}, uint64_t{40 * 512 + 511}, uint64_t{100}}) {
    SyntheticSource source(2, kRate, frames, testing::sine(440, kRate));
    DenoiseSource denoised(source, print, DenoiseLevel::Off);
    const auto out = read_rest(denoised);
    const uint64_t m = frames % hop;
    // The output is rounded up to a whole hop and one more is added: 20480 frames give 20992,
    // 20481 and 20991 both give 21504, and 100 give 1024.
    EXPECT_EQ(out.size() / 2, frames + (m == 0 ? hop : 2 * hop - m)) << frames;
    const auto in = source.samples(0, frames);
    float worst = 0;
    // Runs over the input's length only, so the tail's samples are not compared.
    for (size_t i = 0; i < in.size(); ++i) worst = std::max(worst, std::fabs(out[i] - in[i]));
    EXPECT_LT(worst, 1e-5f) << frames;
    std::vector<float> after;
    auto more = denoised.read(after);
    ASSERT_TRUE(more.ok());
    EXPECT_FALSE(*more);
    EXPECT_TRUE(after.empty());
  }

  SyntheticSource source(1, kRate, 3 * kRate, testing::sine(440, kRate));
  DenoiseSource denoised(source, print, DenoiseLevel::Off);
  // None of these targets is a multiple of 512, so the output must begin at the exact frame sought
  // and not at the hop before it. The first lies within the pre-roll, the others beyond it.
  for (uint64_t t : {uint64_t{7}, uint64_t{2048 * 8 + 333}, uint64_t{2 * kRate + 1}}) {
    ASSERT_TRUE(denoised.seek(t).ok());
    const auto part = read_rest(denoised, 3000);
    const auto in = source.samples(t, t + 3000);
    ASSERT_EQ(part.size(), in.size());
    float worst = 0;
    for (size_t i = 0; i < in.size(); ++i) worst = std::max(worst, std::fabs(part[i] - in[i]));
    EXPECT_LT(worst, 1e-5f) << t;
  }
}

TEST(DenoiseSource, EachChannelUsesItsOwnSpectrumAndExtraChannelsTheLast) {
  SyntheticSource source(2, kRate, kRate, testing::white_noise(0.02f));
  // Noise of amplitude 0.02 has a power of about 0.14 per bin (0.02² / 3 * 1024). One print lies
  // far below that and the other far above, so a channel is either left alone or pushed down to
  // the lowest gain.
  const std::vector<float> quiet(1025, 1e-6f), loud(1025, 1e3f);

  // A mono print serves both channels, like a print with two copies of it.
  const NoisePrint mono_print{{loud}, 2048}, twice_print{{loud, loud}, 2048}, stereo_print{{quiet, loud}, 2048};
  DenoiseSource mono(source, mono_print, DenoiseLevel::Medium);
  DenoiseSource twice(source, twice_print, DenoiseLevel::Medium);
  // Both denoisers pull from the same source, so one is sought and drained completely before the
  // other starts. Interleaving their reads would move the source under each of them.
  ASSERT_TRUE(mono.seek(0).ok());
  const auto a = read_rest(mono);
  ASSERT_TRUE(twice.seek(0).ok());
  const auto b = read_rest(twice);
  EXPECT_EQ(first_mismatch(a, 0, b), -1);

  // With its own spectrum, only the channel with the loud print is lowered.
  DenoiseSource stereo(source, stereo_print, DenoiseLevel::Strong);
  ASSERT_TRUE(stereo.seek(0).ok());
  // Reading just one second leaves out the extra tail, so output and input have the same length.
  const auto out = read_rest(stereo, kRate);
  const auto in = source.samples(0, kRate);
  auto channel_rms = [](const std::vector<float>& v, size_t c) {
    double sum = 0;
    for (size_t i = c; i < v.size(); i += 2) sum += double{v[i]} * v[i];
    return std::sqrt(sum / static_cast<double>(v.size() / 2));
  };
  EXPECT_NEAR(channel_rms(out, 0) / channel_rms(in, 0), 1.0, 0.01);
  // Strong has a lowest gain of 0.1, and the loud print holds the second channel there.
  EXPECT_NEAR(channel_rms(out, 1) / channel_rms(in, 1), 0.1, 0.02);
}

TEST(DenoiseSource, PassesTheInnerSourcesErrorsOn) {
  SyntheticSource source(1, kRate, kRate, testing::white_noise(0.02f));
  const NoisePrint print{{std::vector<float>(1025, 1.0f)}, 2048};
  DenoiseSource denoised(source, print, DenoiseLevel::Light);
  EXPECT_EQ(denoised.channels(), 1);
  EXPECT_EQ(denoised.sample_rate(), kRate);
  // The failure is set after the denoiser is built, so it is the read that meets it. The inner
  // text must arrive without anything added.
  source.fail_from(0, "read failed");
  std::vector<float> out;
  auto r = denoised.read(out);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "read failed");
}

}  // namespace
}  // namespace sonivera
