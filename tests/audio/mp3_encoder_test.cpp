/*
 * Encodes synthetic sines to MP3 in memory and checks the resulting bytes in two ways. A small
 * header parser walks the frames, and tag fields are read at fixed offsets, which gives the rate,
 * channels, bit rate, frame count and encoder delay. ffmpeg then decodes the same bytes to
 * interleaved floats, which are compared with the source's samples for length, level and
 * alignment. Tests of bad input look at the error text instead, which the encode helper passes on
 * untouched. No state is shared between tests.
 */
#include "audio/mp3_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support/command.h"
#include "support/synthetic_source.h"
#include "support/temp_dir.h"

namespace sonivera {
namespace {

using testing::SyntheticSource;

// The facts of one MPEG audio Layer III frame header.
struct FrameHeader {
  uint32_t sample_rate = 0;
  int kbps = 0;
  int channels = 0;
  size_t length = 0;  // bytes of the whole frame
};

// Gives nothing when fewer than four bytes remain at `at` or the eleven sync bits are not set, so
// a caller can walk off the end of the data. Example: FF FB 90 00 has version 3, bit rate index 9
// and rate index 0, so 128 kbit/s at 44100 Hz and 144 * 128000 / 44100 = 417 bytes.
std::optional<FrameHeader> parse_header(const std::vector<uint8_t>& b, size_t at) {
  if (at + 4 > b.size() || b[at] != 0xFF || (b[at + 1] & 0xE0) != 0xE0) return std::nullopt;
  const int version = (b[at + 1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  // Version 1 is reserved, and layer bits of 1 mean Layer III.
  if (version == 1 || ((b[at + 1] >> 1) & 3) != 1) return std::nullopt;
  static const int kbps_v1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static const int kbps_v2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
  static const uint32_t rates[] = {44100, 48000, 32000};
  const int bi = b[at + 2] >> 4, si = (b[at + 2] >> 2) & 3, pad = (b[at + 2] >> 1) & 1;
  // Sample rate index 3 would read past the end of `rates`. Bit rate index 0 or 15 would give a
  // length of 0 without padding, and frames_of would then never advance.
  if (bi == 0 || bi == 15 || si == 3) return std::nullopt;
  FrameHeader h;
  // MPEG-2 halves the MPEG-1 rates and MPEG-2.5 quarters them: index 0 is 44100, 22050 or 11025
  // Hz.
  h.sample_rate = rates[si] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  h.kbps = version == 3 ? kbps_v1[bi] : kbps_v2[bi];
  h.channels = (b[at + 3] >> 6) == 3 ? 1 : 2;
  // 144 is 1152 samples / 8 bits, and 72 is the same for the 576 samples of MPEG-2 and 2.5. The
  // division must truncate before the padding byte is added.
  h.length = static_cast<size_t>((version == 3 ? 144 : 72) * h.kbps * 1000 / static_cast<int>(h.sample_rate) + pad);
  return h;
}

// The frames of a stream that starts with a frame, in order.
std::vector<FrameHeader> frames_of(const std::vector<uint8_t>& b) {
  std::vector<FrameHeader> out;
  size_t at = 0;
  // The walk ends at the first offset without a valid header, which includes the end of the data.
  // A frame counts as soon as its header is there; its body is not looked at.
  while (auto h = parse_header(b, at)) {
    out.push_back(*h);
    at += h->length;
  }
  return out;
}

// Offset of "Xing" or "Info" inside the first frame, if it is a tag frame.
std::optional<size_t> tag_offset(const std::vector<uint8_t>& b) {
  // The tag follows the side information, whose size depends on version and channels: offset 36
  // for MPEG-1 stereo, 21 for mono. Scanning the first 64 bytes covers these without working out
  // the size.
  for (size_t i = 4; i + 4 <= std::min<size_t>(b.size(), 64); ++i)
    if (!std::memcmp(&b[i], "Xing", 4) || !std::memcmp(&b[i], "Info", 4)) return i;
  return std::nullopt;
}

// Needs i + 3 to be inside `b`. The cast comes before the shift by 24 because a top byte of 0x80
// or more would overflow a signed int.
uint32_t be32(const std::vector<uint8_t>& b, size_t i) {
  return static_cast<uint32_t>(b[i]) << 24 | b[i + 1] << 16 | b[i + 2] << 8 | b[i + 3];
}

// Encodes the samples from `start` up to but not including `end`, and hands an encoder error on as
// it is.
Result<std::vector<uint8_t>> encode(const Profile& p, AudioSource& s, uint64_t start, uint64_t end) {
  VectorSink sink;
  if (auto st = encode_mp3(p, s, start, end, sink); !st) return std::move(st).error();
  return std::move(sink.bytes);
}

// The decoder takes a path, so the bytes go through a file; `dir` has to live until the decoding
// is done.
std::optional<std::vector<float>> decode(const std::vector<uint8_t>& mp3, const std::vector<std::string>& extra = {}) {
  testing::TempDir dir;
  auto path = dir / "x.mp3";
  testing::write_text(path, std::string_view(reinterpret_cast<const char*>(mp3.data()), mp3.size()));
  return testing::ffmpeg_decode_f32(path.string(), extra);
}

// The samples are interleaved, so the loop starts at `channel` and steps by `channels`. An empty
// input gives 0 rather than a division by zero.
double rms(const std::vector<float>& v, size_t channels, size_t channel) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = channel; i < v.size(); i += channels, ++n) sum += double{v[i]} * v[i];
  return n ? std::sqrt(sum / n) : 0;
}

// The mean squared difference of one channel of the decoded stream, shifted
// by `lag` frames, and of the input, over the middle of the track.
double channel_error(const std::vector<float>& decoded, const std::vector<float>& input, size_t channels,
                     size_t channel, int lag = 0) {
  const size_t frames = decoded.size() / channels;
  double sum = 0;
  size_t n = 0;
  // Only the middle half is compared, which keeps the codec's edges out and leaves room for f +
  // lag at both ends. A negative lag works because the unsigned addition wraps back. With no
  // frames the result is NaN, and the comparisons in expect_aligned then fail.
  for (size_t f = frames / 4; f < frames * 3 / 4; ++f, ++n) {
    double d = decoded[(f + lag) * channels + channel] - input[f * channels + channel];
    sum += d * d;
  }
  return sum / n;
}

// The decoded channel matches the input's, and best without any shift.
void expect_aligned(const std::vector<float>& decoded, const std::vector<float>& input, size_t channels,
                    size_t channel) {
  const double at_zero = channel_error(decoded, input, channels, channel);
  EXPECT_LT(at_zero, 0.1 * 0.125) << "channel " << channel;  // a tenth of the sine's power
  // One sample of wrong trimming would make a neighbour fit better than zero. The shifts stay
  // small because a sine repeats: 440 Hz at 44100 Hz matches itself again after about 100 samples.
  for (int lag : {-2, -1, 1, 2})
    EXPECT_LT(at_zero, channel_error(decoded, input, channels, channel, lag)) << "channel " << channel << " lag " << lag;
}

// Rates that an MPEG header can carry stay as they are. In these cases multiples of 44100 come
// down to 44100, and the others go to 48000, even from below, as 37800 and 4000 do.
TEST(Mp3OutputRate, KeepsMpegRatesAndMapsTheRest) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {44100, 44100}, {11025, 11025}, {8000, 8000},   {48000, 48000},  {96000, 48000},
      {88200, 44100}, {176400, 44100}, {192000, 48000}, {37800, 48000}, {4000, 48000},
  };
  for (auto [in, out] : cases) EXPECT_EQ(mp3_output_rate(in), out) << in;
}

// A request between two steps goes up, never down: 100 gives 112 and 257 gives 320. Zero gives the
// lowest step, 96, and anything above the top stays at 320.
TEST(Mp3CbrKbps, RaisesToTheLadder) {
  const std::pair<uint16_t, int> cases[] = {{0, 96},    {96, 96},   {100, 112}, {128, 128}, {130, 160},
                                            {200, 224}, {256, 256}, {257, 320}, {500, 320}};
  for (auto [in, out] : cases) EXPECT_EQ(mp3_cbr_kbps(in), out) << in;
}

// The two functions name the same number differently: -1 is "Generic" during set-up but
// "BufferTooSmall" while encoding. An unknown code keeps its number in the text.
TEST(Mp3ErrorTexts, NameEveryCode) {
  const std::pair<int, const char*> setup[] = {{-1, "Generic"},       {-10, "NoMem"},       {-11, "BadBRate"},
                                               {-12, "BadSampleFreq"}, {-13, "InternalError"}, {-7, "Other(-7)"}};
  for (auto [code, text] : setup) EXPECT_EQ(mp3_setup_error_text(code), text);
  const std::pair<int, const char*> encode[] = {{-1, "BufferTooSmall"}, {-2, "NoMem"},          {-3, "InvalidState"},
                                                {-4, "PsychoAcoustic"}, {-42, "Other(-42)"}};
  for (auto [code, text] : encode) EXPECT_EQ(mp3_encode_error_text(code), text);
}

TEST(EncodeMp3, StartsWithTheFinalTagFrameAndDecodesGaplessToTheInputLength) {
  struct Case {
    uint16_t channels;
    uint32_t rate;
    Profile profile;
  };
  const Case cases[] = {{2, 44100, Profile::mp3_cbr(128)}, {1, 48000, Profile::mp3_vbr(2)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    // The range starts inside the source and ends 7000 samples before its end, so reading from the
    // wrong place or too far would show in the length or the alignment.
    const uint64_t start = 5000, frames = c.rate + 123;  // not a whole number of MPEG frames
    SyntheticSource source(c.channels, c.rate, start + frames + 7000, testing::sine(440, c.rate), 1000);
    auto mp3 = encode(c.profile, source, start, start + frames);
    ASSERT_TRUE(mp3.ok()) << mp3.error().text();

    auto headers = frames_of(*mp3);
    ASSERT_GT(headers.size(), 2u);
    EXPECT_EQ(headers[0].sample_rate, c.rate);
    EXPECT_EQ(headers[0].channels, c.channels);
    // The placeholder LAME writes first is all zeros after the header; the
    // tag fetched at the end names the frame count and the encoder delay.
    auto tag = tag_offset(*mp3);
    ASSERT_TRUE(tag.has_value());
    // The count follows the 4-byte name and 4 bytes of flags. It leaves out the tag frame itself,
    // hence the minus one.
    EXPECT_EQ(be32(*mp3, *tag + 8), headers.size() - 1) << "audio frames in the tag";
    const size_t lame = *tag + 120;
    ASSERT_EQ(std::string(mp3->begin() + lame, mp3->begin() + lame + 4), "LAME");
    // Delay and padding are packed as two 12-bit numbers in three bytes, so the delay is one byte
    // and the upper half of the next: 576 is 0x240, stored as 24 0x.
    EXPECT_EQ(((*mp3)[lame + 21] << 4) | ((*mp3)[lame + 22] >> 4), 576) << "encoder delay";

    auto decoded = decode(*mp3);
    ASSERT_TRUE(decoded.has_value());
    // An exact length is possible only if the decoder trims the delay and padding that the tag
    // names, since the frames hold whole blocks of 1152 samples.
    EXPECT_EQ(decoded->size(), frames * c.channels);
    // Full scale is ±1.0: the level survives the round trip.
    const auto input = source.samples(start, start + frames);
    EXPECT_NEAR(rms(*decoded, c.channels, 0), rms(input, c.channels, 0), 0.02);
    for (size_t ch = 0; ch < c.channels; ++ch) expect_aligned(*decoded, input, c.channels, ch);
  }
}

TEST(EncodeMp3, SixChannelsGiveTheFirstTwo) {
  const uint64_t frames = 48000;
  SyntheticSource source(6, 48000, frames, testing::sine(300, 48000), 777);
  auto mp3 = encode(Profile::mp3_vbr(0), source, 0, frames);
  ASSERT_TRUE(mp3.ok()) << mp3.error().text();
  // Index 1 is the first audio frame, after the tag frame.
  EXPECT_EQ(frames_of(*mp3).at(1).channels, 2);
  auto decoded = decode(*mp3);
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(decoded->size(), frames * 2);
  auto input = source.samples(0, frames);
  std::vector<float> first_two;
  for (size_t f = 0; f < frames; ++f) first_two.insert(first_two.end(), {input[f * 6], input[f * 6 + 1]});
  expect_aligned(*decoded, first_two, 2, 0);
  expect_aligned(*decoded, first_two, 2, 1);
}

TEST(EncodeMp3, OutputRateAndCbrLadderReachTheStream) {
  struct Case {
    uint32_t in_rate;
    Profile profile;
    uint32_t out_rate;
    int kbps;
  };
  // The first case changes both values: 88200 Hz becomes 44100, and 100 kbit/s rises to 112. The
  // last stays at 22050 Hz, so its header is MPEG-2 and its bit rate is looked up in the other
  // table.
  const Case cases[] = {{88200, Profile::mp3_cbr(100), 44100, 112}, {37800, Profile::mp3_cbr(257), 48000, 320},
                        {22050, Profile::mp3_cbr(0), 22050, 96}};
  for (const auto& c : cases) {
    SyntheticSource source(2, c.in_rate, c.in_rate / 2, testing::sine(440, c.in_rate));
    auto mp3 = encode(c.profile, source, 0, c.in_rate / 2);
    ASSERT_TRUE(mp3.ok()) << mp3.error().text();
    auto headers = frames_of(*mp3);
    ASSERT_GT(headers.size(), 2u);
    EXPECT_EQ(headers[1].sample_rate, c.out_rate) << c.in_rate;
    EXPECT_EQ(headers[1].kbps, c.kbps) << c.in_rate;
  }
}

TEST(EncodeMp3, VbrQualityIsCappedAtNine) {
  // LAME stores 100 - 10 × V in the tag.
  const std::pair<uint8_t, uint32_t> cases[] = {{0, 100}, {9, 10}, {12, 10}};
  for (auto [quality, stored] : cases) {
    SyntheticSource source(1, 44100, 22050, testing::sine(440, 44100));
    auto mp3 = encode(Profile::mp3_vbr(quality), source, 0, 22050);
    ASSERT_TRUE(mp3.ok()) << mp3.error().text();
    auto tag = tag_offset(*mp3);
    ASSERT_TRUE(tag.has_value());
    // The quality field lies after the name, flags, frame count and byte count, 4 bytes each, and
    // a 100-byte seek table: 16 + 100 = 116.
    EXPECT_EQ(be32(*mp3, *tag + 116), stored) << int{quality};
  }
}

TEST(EncodeMp3, SourceEndingEarlyOrFailingIsAnError) {
  // Ten samples fewer than the range asks for; the message counts the missing ones.
  SyntheticSource short_source(2, 44100, 44100 - 10, testing::sine(440, 44100));
  auto ended = encode(Profile::mp3_cbr(128), short_source, 0, 44100);
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(ended.error().text(), "the recording ended 10 samples early");

  SyntheticSource failing(2, 44100, 44100, testing::sine(440, 44100));
  // The failure comes in the middle of the track, and the source's own text must arrive unchanged.
  failing.fail_from(20000, "disk on fire");
  auto failed = encode(Profile::mp3_cbr(128), failing, 0, 44100);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "disk on fire");
}

// The message joins the setting that was refused with the name that mp3_setup_error_text gives to
// -1.
TEST(EncodeMp3, RejectedSetUpIsNamed) {
  SyntheticSource no_channels(0, 44100, 100, testing::sine(440, 44100));
  auto a = encode(Profile::mp3_cbr(128), no_channels, 0, 100);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().text(), "MP3 channels: Generic");

  SyntheticSource no_rate(1, 0, 100, testing::sine(440, 44100));
  auto b = encode(Profile::mp3_cbr(128), no_rate, 0, 100);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().text(), "MP3 sample rate: Generic");
}

TEST(EncodeMp3, EmptyRangeGivesATaggedStream) {
  SyntheticSource source(2, 44100, 44100, testing::sine(440, 44100));
  // Any read would turn into an error, so success shows that an empty range is settled without
  // touching the source.
  source.fail_from(0);  // nothing may be read
  auto mp3 = encode(Profile::mp3_cbr(128), source, 100, 100);
  ASSERT_TRUE(mp3.ok()) << mp3.error().text();
  EXPECT_TRUE(tag_offset(*mp3).has_value());
}

TEST(EncodeMp3, LowInputRatesAreResampledUpWithoutRunningOutOfRoom) {
  // Going from 4000 to 48000 Hz makes twelve output samples of each input sample, so room reckoned
  // from the input count would be too small.
  SyntheticSource source(2, 4000, 40000, testing::sine(300, 4000), 4096);
  auto mp3 = encode(Profile::mp3_cbr(320), source, 0, 40000);
  ASSERT_TRUE(mp3.ok()) << mp3.error().text();
  auto decoded = decode(*mp3);
  ASSERT_TRUE(decoded.has_value());
  // 40000 * 12 = 480000 samples, give or take 48, which is one millisecond.
  EXPECT_NEAR(static_cast<double>(decoded->size()) / 2, 40000.0 * 48000 / 4000, 48);
}

}  // namespace
}  // namespace sonivera
