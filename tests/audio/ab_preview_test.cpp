/*
 * Encodes excerpts of generated signals with encode_preview and compares the samples that come
 * back with the source's own. MP3 changes the values, so its tests judge length and alignment;
 * lossless formats are held to the exact steps of their bit depth. Samples are interleaved, so a
 * size is frames times channels. Sources that end early or are told to fail supply the error
 * cases.
 */
#include "audio/ab_preview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/mp3_encoder.h"
#include "support/read_source.h"
#include "support/synthetic_source.h"
#include "support/white_noise.h"

namespace sonivera {
namespace {

using testing::SyntheticSource;

// Root-mean-square difference of `got` against the source's frames from
// `start + lag` on.
double misfit(const std::vector<float>& got, const SyntheticSource& source, uint64_t start, int64_t lag,
              uint16_t channels) {
  const uint64_t frames = got.size() / channels;
  // lag is signed and start is not: a lag of -1 wraps round and still comes out as start - 1,
  // provided that start is above 0.
  const auto want = source.samples(start + lag, start + lag + frames);
  double sum = 0;
  // The first and last frames of an MP3 excerpt are where the codec's
  // transform is incomplete; compare the middle.
  for (size_t i = got.size() / 8; i < got.size() * 7 / 8; ++i) sum += (got[i] - want[i]) * double{got[i] - want[i]};
  // The loop covers the middle six of eight parts, so the mean divides by three quarters of the
  // size.
  return std::sqrt(sum / (got.size() * 3 / 4.0));
}

TEST(EncodePreview, Mp3HasExactlyTheExcerptsLengthAndLinesUpWithTheSource) {
  struct Case {
    const char* name;
    Profile profile;
    uint16_t channels;
    uint32_t rate;
  };
  const Case cases[] = {
      {"VBR stereo 44.1 kHz", Profile::mp3_vbr(2), 2, 44100},
      {"CBR mono 48 kHz", Profile::mp3_cbr(128), 1, 48000},
      {"VBR stereo 22.05 kHz", Profile::mp3_vbr(5), 2, 22050},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // High enough that a shift by one frame shows well above the codec's error.
    SyntheticSource source(c.channels, c.rate, 10 * c.rate, testing::sine(2500, c.rate, 0.4f), 1000);
    // The excerpt starts off a whole second and is no whole number of 1152-sample MP3 frames at
    // 44.1 kHz: 132 377 is 114 frames and 1049 over. The exact length below therefore needs the
    // padding cut off.
    const uint64_t start = c.rate + 123, end = start + 3 * c.rate + 77;
    auto samples = encode_preview(c.profile, source, start, end, std::nullopt, nullptr, std::nullopt);
    ASSERT_TRUE(samples.ok()) << samples.error().text();
    ASSERT_EQ(samples->size(), (end - start) * c.channels);
    const double aligned = misfit(*samples, source, start, 0, c.channels);
    EXPECT_LT(aligned, 0.03);
    // One frame at 48 kHz shifts the tone by 0.327 rad, which at amplitude 0.4 is a misfit of
    // about 0.092: just over three times the 0.03 allowed above.
    EXPECT_LT(aligned * 3, misfit(*samples, source, start, 1, c.channels));
    EXPECT_LT(aligned * 3, misfit(*samples, source, start, -1, c.channels));
  }
}

TEST(EncodePreview, Mp3RefusesWhatCannotLineUp) {
  SyntheticSource six(6, 44100, 44100, testing::sine(440, 44100));
  // A read would end in this message; getting the other one shows that six channels are refused
  // before a frame is read.
  six.fail_from(0, "nothing may be read");
  auto many = encode_preview(Profile::mp3_vbr(2), six, 0, 1000, std::nullopt, nullptr, std::nullopt);
  ASSERT_FALSE(many.ok());
  EXPECT_EQ(many.error().text(), "A/B needs a mono or stereo source");

  // LAME writes 96 kHz as 48 kHz: half the samples come back.
  SyntheticSource fast(2, 96000, 96000, testing::sine(440, 96000));
  auto resampled = encode_preview(Profile::mp3_cbr(192), fast, 0, 48000, std::nullopt, nullptr, std::nullopt);
  ASSERT_FALSE(resampled.ok());
  EXPECT_EQ(resampled.error().text(), "the encoded preview doesn't line up with the source (resampled?)");

  SyntheticSource short_source(2, 44100, 1000, testing::sine(440, 44100));
  auto early = encode_preview(Profile::mp3_vbr(2), short_source, 0, 2000, std::nullopt, nullptr, std::nullopt);
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(early.error().text(), "the recording ended 1000 samples early");
}

TEST(EncodePreview, LosslessFormatsKeepTheirBitDepth) {
  // Full scale, out of range, not a number, and fine steps.
  auto value = [](uint64_t f, uint16_t c) {
    switch (f % 5) {
      case 0: return c ? -1.0f : 1.0f;
      case 1: return 1.7f;
      case 2: return std::numeric_limits<float>::quiet_NaN();
      default: return 0.3f + 1e-7f * static_cast<float>(f) - 0.2f * c;
    }
  };
  struct Case {
    const char* name;
    Profile profile;
    std::optional<uint32_t> pcm_bits;
    unsigned bits;
  };
  // The recording's depth matters to FLAC: 17 bits go up to 24, 16 stay, and an unknown depth
  // counts as 16. WAV stays at 16 and the original is previewed at 24.
  const Case cases[] = {
      {"WAV of a 24-bit recording", Profile::wav16(), 24, 16},
      {"FLAC of a 24-bit recording", Profile::flac(), 24, 24},
      {"FLAC of a 17-bit recording", Profile::flac(), 17, 24},
      {"FLAC of a 16-bit recording", Profile::flac(), 16, 16},
      {"FLAC of an MP3 recording", Profile::flac(), std::nullopt, 16},
      {"Original", Profile::original(), std::nullopt, 24},
  };
  SyntheticSource source(2, 44100, 10000, value, 777);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto samples = encode_preview(c.profile, source, 100, 9100, c.pcm_bits, nullptr, std::nullopt);
    ASSERT_TRUE(samples.ok());
    ASSERT_EQ(samples->size(), 18000u);
    // Sixteen bits give a scale of 32768; a sample is on a step of that depth if multiplying by
    // the scale gives a whole number.
    const double scale = std::ldexp(1.0, static_cast<int>(c.bits) - 1);
    const auto input = source.samples(100, 9100);
    for (size_t i = 0; i < input.size(); ++i) {
      const double q = (*samples)[i] * scale;
      ASSERT_EQ(q, std::round(q)) << i;
      ASSERT_GE(q, -scale) << i;
      ASSERT_LE(q, scale - 1) << i;
      const float x = input[i];
      if (std::isnan(x)) {
        ASSERT_EQ((*samples)[i], 0.0f) << i;
      } else if (std::fabs(x) <= 1.0f) {
        // A whole step of error is allowed because 1.0 itself is out of reach: the highest step is
        // 1 - 1/scale. The 1.7 frames are checked by the range alone.
        ASSERT_LE(std::fabs((*samples)[i] - x), 1.0 / scale) << i;
      }
    }
    // Frame 100 is a multiple of 5, so the excerpt opens with the full-scale pair 1.0 and -1.0.
    EXPECT_EQ((*samples)[0], 1.0 - 1.0 / scale);
    EXPECT_EQ((*samples)[1], -1.0f);
  }
}

TEST(EncodePreview, LosslessReportsAShortSourceAndAnEmptyRange) {
  SyntheticSource source(2, 44100, 9000, testing::sine(440, 44100));
  auto early = encode_preview(Profile::wav16(), source, 0, 10000, std::nullopt, nullptr, std::nullopt);
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(early.error().text(), "the recording ended 1000 samples early");

  auto empty = encode_preview(Profile::flac(), source, 500, 500, std::nullopt, nullptr, std::nullopt);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());

  source.fail_from(0, "gone");
  auto failed = encode_preview(Profile::flac(), source, 0, 100, std::nullopt, nullptr, std::nullopt);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "gone");
}

TEST(EncodePreview, DenoisesOnlyWithAPrintAndALevel) {
  SyntheticSource source(1, 44100, 44100, testing::white_noise(0.05f));
  // 1025 values are the bins of a 2048-point transform, 2048 / 2 + 1.
  const NoisePrint print{{std::vector<float>(1025, 10.0f)}, 2048};
  auto plain = encode_preview(Profile::wav16(), source, 5000, 15000, std::nullopt, nullptr, std::nullopt);
  auto off = encode_preview(Profile::wav16(), source, 5000, 15000, std::nullopt, &print, DenoiseLevel::Off);
  auto none = encode_preview(Profile::wav16(), source, 5000, 15000, std::nullopt, &print, std::nullopt);
  auto denoised = encode_preview(Profile::wav16(), source, 5000, 15000, std::nullopt, &print, DenoiseLevel::Strong);
  ASSERT_TRUE(plain.ok() && off.ok() && none.ok() && denoised.ok());
  EXPECT_EQ(*off, *plain);
  EXPECT_EQ(*none, *plain);
  ASSERT_EQ(denoised->size(), plain->size());
  double before = 0, after = 0;
  for (size_t i = 0; i < plain->size(); ++i) {
    before += (*plain)[i] * double{(*plain)[i]};
    after += (*denoised)[i] * double{(*denoised)[i]};
  }
  // These are sums of squares, so a tenth means at least 10 dB less.
  EXPECT_LT(after, before / 10);
}

TEST(DecodeMp3Gapless, RejectsBytesThatAreNoAudio) {
  // An MP3 frame header begins with a 0xFF byte, and these bytes hold none.
  const std::vector<uint8_t> junk(1000, 0x55);
  auto decoded = decode_mp3_gapless(junk);
  EXPECT_FALSE(decoded.ok());
}

}  // namespace
}  // namespace sonivera
