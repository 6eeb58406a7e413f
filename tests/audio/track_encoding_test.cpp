/*
 * Encodes short generated signals through encode_track into a MemorySink and checks the bytes or
 * the error that comes back, against values worked out by hand or against the same samples run
 * through the program's own sources and converters. The encode helper makes the successful calls,
 * and small readers around it pick fields out of WAV and FLAC data. ffprobe and ffmpeg give an
 * outside view of finished files, so the test using them needs both tools installed. Start and end
 * count sample frames, with end left out; buffers hold interleaved samples, so a stereo buffer is
 * twice its frame count.
 */
#include "audio/track_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "audio/wav_file.h"
#include "support/command.h"
#include "support/memory_sink.h"
#include "support/read_source.h"
#include "support/synthetic_source.h"
#include "support/temp_dir.h"
#include "support/white_noise.h"

namespace sonivera {
namespace {

using testing::MemorySink;
using testing::SyntheticSource;
using testing::TempDir;

constexpr uint32_t kRate = 44100;

// Sets the track gain and the optional album gain as well as the text fields, so one value covers
// the full set of tags. The title holds characters outside ASCII, which shows whether UTF-8 text
// survives the tag writers.
ExportTrack tagged_track() {
  ExportTrack t;
  t.title = "Überall – Intro";
  t.album = "Live at the Hall";
  t.number = 3;
  t.total = 12;
  t.replay_gain = ReplayGain{-6.5, 0.891251, ReplayGain::Album{-7.25, 0.977237}};
  return t;
}

// The optional arguments come in a different order than in encode_track, with the ones tests vary
// most often first. A failed encode is recorded with EXPECT, not ASSERT, because this function
// returns a value; the caller then goes on with whatever bytes were written before the failure.
std::vector<uint8_t> encode(const Profile& profile, AudioSource& source, uint64_t start, uint64_t end,
                            double gain_db = 0, const ExportTrack& track = {},
                            std::optional<uint32_t> pcm_bits = std::nullopt, const NoisePrint* print = nullptr,
                            std::optional<DenoiseLevel> level = std::nullopt) {
  MemorySink sink;
  auto st = encode_track(profile, source, start, end, pcm_bits, gain_db, print, level, track, sink);
  EXPECT_TRUE(st.ok()) << st.error().text();
  return sink.bytes;
}

// The top byte is made unsigned before the shift, since a value of 0x80 or more shifted by 24
// doesn't fit a signed int. The caller must make sure that i + 3 is inside the vector.
uint32_t le32(const std::vector<uint8_t>& b, size_t i) {
  return b[i] | b[i + 1] << 8 | b[i + 2] << 16 | static_cast<uint32_t>(b[i + 3]) << 24;
}

// Assumes the 44-byte header of a plain PCM WAV, so it doesn't suit files with other chunks before
// the data. The cast to int16_t restores the sign: bytes 00 80 become -32768 and then exactly
// -1.0.
std::vector<float> wav_samples(const std::vector<uint8_t>& wav) {
  std::vector<float> out;
  for (size_t i = 44; i + 1 < wav.size(); i += 2)
    out.push_back(static_cast<int16_t>(wav[i] | wav[i + 1] << 8) / 32768.0f);
  return out;
}

// Uses the program's own conversion, so comparisons built on it test which samples were written
// and in what order, not how they are rounded.
std::vector<uint8_t> pcm16(const std::vector<float>& samples) {
  std::vector<uint8_t> out;
  pcm16_bytes(samples, out);
  return out;
}

// The comments of a FLAC file's VORBIS_COMMENT block.
std::vector<std::string> flac_file_comments(const std::vector<uint8_t>& f) {
  std::vector<std::string> out;
  // Skips the four-byte "fLaC" marker. After it each metadata block has one byte of flag and type,
  // then a 24-bit big-endian length that leaves out these four header bytes.
  size_t p = 4;
  while (p + 4 <= f.size()) {
    const uint8_t type = f[p] & 0x7F;
    const bool last = f[p] & 0x80;
    const size_t len = f[p + 1] << 16 | f[p + 2] << 8 | f[p + 3];
    if (type == 4) {
      // Steps over the block header, the vendor string's length field and the vendor string
      // itself. Lengths inside this block are little-endian, unlike the block length above.
      size_t q = p + 4 + 4 + le32(f, p + 4);
      const uint32_t count = le32(f, q);
      q += 4;
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t n = le32(f, q);
        out.emplace_back(reinterpret_cast<const char*>(f.data() + q + 4), n);
        q += 4 + n;
      }
    }
    if (last) break;
    p += 4 + len;
  }
  return out;
}

std::filesystem::path write_file(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  auto path = dir / name;
  // The view is given its length, so zero bytes in the audio don't cut the file short.
  testing::write_text(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return path;
}

// The tags a standard tool reads from a file, keys in lower case.
std::map<std::string, std::string> probe_tags(const std::filesystem::path& path) {
  auto out = testing::run_command(
      {"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1", path.string()});
  std::map<std::string, std::string> tags;
  // A failed ffprobe run gives an empty map, so the caller's tag comparisons fail on empty
  // strings.
  if (!out) return tags;
  size_t at = 0;
  while (at < out->size()) {
    size_t nl = out->find('\n', at);
    if (nl == std::string::npos) nl = out->size();
    std::string line = out->substr(at, nl - at);
    at = nl + 1;
    if (line.rfind("TAG:", 0) != 0) continue;
    const size_t eq = line.find('=');
    // The key starts after the four characters of "TAG:", hence eq - 4 for its length. Only the
    // first '=' divides the line, so a value may hold more of them.
    std::string key = line.substr(4, eq - 4);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char ch) { return std::tolower(ch); });
    tags[key] = line.substr(eq + 1);
  }
  return tags;
}

// The bounds are indexes into the interleaved samples, not frames, and to must be greater than
// from, or the division is by zero.
double rms(const std::vector<float>& v, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double{v[i]} * v[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

TEST(GainSource, MultipliesWhatEachReadAppendsWithoutClipping) {
  // The last argument makes each read deliver 40 frames, which is why one read below appends 80
  // samples and not all 200.
  SyntheticSource inner(
      2, kRate, 100, [](uint64_t, uint16_t c) { return c == 0 ? 0.75f : -0.6f; }, 40);
  // 6.0206 dB is a factor of 10^(6.0206/20), almost exactly 2, so 0.75 becomes about 1.5. That is
  // past full scale and must come through unclipped.
  GainSource gained(inner, 6.0206);
  EXPECT_EQ(gained.gain(), static_cast<float>(std::pow(10.0, 6.0206 / 20.0)));
  EXPECT_EQ(gained.channels(), 2);
  EXPECT_EQ(gained.sample_rate(), kRate);
  std::vector<float> buffer{0.25f};  // already there: left alone
  auto more = gained.read(buffer);
  ASSERT_TRUE(more.ok() && *more);
  ASSERT_EQ(buffer.size(), 81u);
  EXPECT_EQ(buffer[0], 0.25f);
  EXPECT_EQ(buffer[1], 0.75f * gained.gain());
  EXPECT_GT(buffer[1], 1.5f - 1e-4f);
  EXPECT_EQ(buffer[2], -0.6f * gained.gain());

  // Frame 100 is the end of the source. Reading there is a normal result holding false, whereas
  // the failure set up next must arrive as an error with its text unchanged.
  ASSERT_TRUE(gained.seek(100).ok());
  buffer.clear();
  more = gained.read(buffer);
  ASSERT_TRUE(more.ok());
  EXPECT_FALSE(*more);
  inner.fail_from(0, "bad sector");
  ASSERT_TRUE(gained.seek(0).ok());
  more = gained.read(buffer);
  ASSERT_FALSE(more.ok());
  EXPECT_EQ(more.error().text(), "bad sector");
}

TEST(EncodeTrack, OriginalIsRefusedWithoutReadingOrWriting) {
  SyntheticSource source(2, kRate, 100, testing::sine(440, kRate));
  // The source fails on its first frame, so any read before the refusal would show up as a
  // different error text.
  source.fail_from(0);
  MemorySink sink;
  auto st = encode_track(Profile::original(), source, 0, 100, std::nullopt, 0, nullptr, std::nullopt, {}, sink);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "Original is copied, not encoded");
  EXPECT_TRUE(sink.bytes.empty());
}

TEST(EncodeTrack, GainsWithinAMillionthOfADecibelLeaveTheSamplesAlone) {
  SyntheticSource source(2, kRate, 5000, testing::ramp(3001));
  const auto plain = pcm16(source.samples(100, 4100));
  // NaN counts as no gain too; multiplying by it would spoil every sample.
  for (double g : {0.0, 0.000001, -0.000001, std::numeric_limits<double>::quiet_NaN()}) {
    auto wav = encode(Profile::wav16(), source, 100, 4100, g);
    ASSERT_EQ(wav.size(), 44 + plain.size()) << g;
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), wav.begin() + 44)) << g;
  }
  // Just above the threshold a gain is applied.
  auto wav = encode(Profile::wav16(), source, 100, 4100, 0.0000011);
  // This gain is a factor of about 1.00000013, so a 16-bit value changes only where a sample lies
  // right at a rounding edge. The comparison needs just one such sample among the 8000.
  EXPECT_FALSE(std::equal(plain.begin(), plain.end(), wav.begin() + 44));
}

TEST(EncodeTrack, WavOfOneStereoFrameIsTheHeaderAndFourBytes) {
  SyntheticSource source(2, 48000, 10, [](uint64_t, uint16_t c) { return c == 0 ? 0.5f : -1.0f; });
  auto wav = encode(Profile::wav16(), source, 3, 4);
  ASSERT_EQ(wav.size(), 48u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  // The RIFF size leaves out its own eight-byte header: 48 - 8 = 40.
  EXPECT_EQ(le32(wav, 4), 40u);
  EXPECT_EQ(le32(wav, 24), 48000u);
  EXPECT_EQ(le32(wav, 40), 4u);
  EXPECT_EQ(wav_samples(wav), (std::vector<float>{0.5f, -1.0f}));
}

TEST(EncodeTrack, ASourceEndingEarlyOrAFailedWriteIsAnError) {
  SyntheticSource source(2, kRate, 1000, testing::sine(440, kRate));
  for (const Profile& p : {Profile::wav16(), Profile::mp3_vbr(2)}) {
    MemorySink sink;
    auto st = encode_track(p, source, 0, 1100, std::nullopt, 0, nullptr, std::nullopt, {}, sink);
    ASSERT_FALSE(st.ok());
    // The shortfall is counted in frames: 1100 asked for less 1000 present is 100, though the
    // source is stereo.
    EXPECT_EQ(st.error().text(), "the recording ended 100 samples early");
  }
  // Room for the header and 100 of the 4000 data bytes, so the write fails partway through the
  // samples. The system error code must stay readable beneath the "writing WAV" message.
  MemorySink full(44 + 100);
  auto st = encode_track(Profile::wav16(), source, 0, 1000, std::nullopt, 0, nullptr, std::nullopt, {}, full);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "writing WAV");
  EXPECT_EQ(st.error().os_code(), ENOSPC);
}

TEST(EncodeTrack, FlacCommentsFollowTheTrack) {
  struct Case {
    const char* name;
    ExportTrack track;
    std::vector<std::string> expected;
  };
  ExportTrack untitled;
  untitled.album = "A";
  untitled.replay_gain = ReplayGain{-3, 0.5, std::nullopt};
  const Case cases[] = {
      {"everything",
       tagged_track(),
       {"TITLE=Überall – Intro", "ALBUM=Live at the Hall", "TRACKNUMBER=3", "TRACKTOTAL=12",
        "REPLAYGAIN_TRACK_GAIN=-6.50 dB", "REPLAYGAIN_TRACK_PEAK=0.891251", "REPLAYGAIN_ALBUM_GAIN=-7.25 dB",
        "REPLAYGAIN_ALBUM_PEAK=0.977237"}},
      {"no title, no number, track gain only",
       untitled,
       {"ALBUM=A", "REPLAYGAIN_TRACK_GAIN=-3.00 dB", "REPLAYGAIN_TRACK_PEAK=0.500000"}},
      {"nothing", ExportTrack{}, {}},
  };
  SyntheticSource source(2, kRate, 5000, testing::sine(440, kRate));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The list is checked as built and again as read back from the encoded file. Order counts, and
    // a field that isn't set must give no entry at all, not an empty one.
    EXPECT_EQ(flac_comments(c.track), c.expected);
    EXPECT_EQ(flac_file_comments(encode(Profile::flac(), source, 0, 5000, 0, c.track)), c.expected);
  }
}

TEST(EncodeTrack, FlacBitsFollowTheRecordingsPcmWidth) {
  // Widths above 16 give 24 bits, even 17 and 32; narrower or unknown widths give 16.
  const std::pair<std::optional<uint32_t>, unsigned> cases[] = {{24, 24}, {32, 24}, {17, 24},
                                                                {16, 16}, {8, 16},  {std::nullopt, 16}};
  SyntheticSource source(1, kRate, 1000, testing::sine(440, kRate));
  for (auto [pcm, bits] : cases) {
    EXPECT_EQ(flac_bits(pcm), bits);
    const auto flac = encode(Profile::flac(), source, 0, 1000, 0, {}, pcm);
    // STREAMINFO: bits per sample − 1 spans bytes 20 and 21.
    ASSERT_GT(flac.size(), 22u);
    // The field is five bits wide: the lowest bit of byte 20, then the top four of byte 21. For 24
    // bits the stored value is 23, so the parts are 1 and 7, and 16 + 7 + 1 = 24.
    EXPECT_EQ((((flac[20] & 1) << 4) | (flac[21] >> 4)) + 1u, bits) << (pcm ? *pcm : 0);
  }
}

TEST(EncodeTrack, EveryFormatCarriesItsTagsAndTheGain) {
  TempDir dir;
  const uint64_t frames = 3 * kRate;
  SyntheticSource source(2, kRate, 4 * kRate, testing::sine(440, kRate, 0.2f));
  const auto input = source.samples(kRate, kRate + frames);
  const ExportTrack track = tagged_track();
  const std::pair<const char*, Profile> formats[] = {
      {"wav", Profile::wav16()}, {"flac", Profile::flac()}, {"mp3", Profile::mp3_vbr(2)}};
  for (const auto& [ext, profile] : formats) {
    SCOPED_TRACE(ext);
    const auto bytes = encode(profile, source, kRate, kRate + frames, 6.0206, track);
    const auto path = write_file(dir, std::string("track.") + ext, bytes);
    auto decoded = testing::ffmpeg_decode_f32(path.string());
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), input.size());
    // Only the middle half is measured, which keeps the encoders' behaviour at the edges out of
    // the ratio. The amplitude of 0.2 leaves room for doubling without clipping.
    const size_t mid = input.size() / 4;
    EXPECT_NEAR(rms(*decoded, mid, 3 * mid) / rms(input, mid, 3 * mid), 2.0, 0.02);
    if (profile.is<Profile::Wav16>()) continue;

    auto tags = probe_tags(path);
    EXPECT_EQ(tags["title"], track.title);
    EXPECT_EQ(tags["album"], track.album);
    EXPECT_EQ(tags["replaygain_track_gain"], "-6.50 dB");
    EXPECT_EQ(tags["replaygain_album_peak"], "0.977237");
    if (profile.is<Profile::Mp3Vbr>()) {
      // The tag, then the stream, whose first frame is LAME's tag frame.
      const auto tag = id3v2_tag(track);
      ASSERT_GT(bytes.size(), tag.size() + 4);
      EXPECT_TRUE(std::equal(tag.begin(), tag.end(), bytes.begin()));
      EXPECT_EQ(bytes[tag.size()], 0xFF);
      // ID3 keeps number and total in one field, while FLAC has a separate comment for each.
      EXPECT_EQ(tags["track"], "3/12");
    } else {
      EXPECT_EQ(tags["track"], "3");
    }
  }
}

TEST(EncodeTrack, DenoisesOnlyWithAPrintAndALevelAndBeforeTheGain) {
  SyntheticSource source(2, kRate, kRate, testing::white_noise(0.1f));
  // A window of 2048 samples has 2048 / 2 + 1 = 1025 frequency bins, so the print holds one value
  // for each.
  const NoisePrint print{{std::vector<float>(1025, 50.0f)}, 2048};
  const auto plain = encode(Profile::wav16(), source, 1000, 20000);
  EXPECT_EQ(encode(Profile::wav16(), source, 1000, 20000, 0, {}, std::nullopt, nullptr, DenoiseLevel::Strong), plain);
  EXPECT_EQ(encode(Profile::wav16(), source, 1000, 20000, 0, {}, std::nullopt, &print, DenoiseLevel::Off), plain);
  EXPECT_EQ(encode(Profile::wav16(), source, 1000, 20000, 0, {}, std::nullopt, &print, std::nullopt), plain);

  // Denoised, then doubled.
  DenoiseSource denoised(source, print, DenoiseLevel::Medium);
  // The gain wraps the denoiser, so the print is applied to samples at their recorded level. Both
  // share one source with encode, so the expected samples are read out in full before encode moves
  // it.
  GainSource gained(denoised, 6.0206);
  ASSERT_TRUE(gained.seek(1000).ok());
  const auto expected = pcm16(testing::read_rest(gained, 19000));
  const auto wav =
      encode(Profile::wav16(), source, 1000, 20000, 6.0206, {}, std::nullopt, &print, DenoiseLevel::Medium);
  ASSERT_EQ(wav.size(), 44 + expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), wav.begin() + 44));
  EXPECT_NE(wav, plain);
}

}  // namespace
}  // namespace sonivera
