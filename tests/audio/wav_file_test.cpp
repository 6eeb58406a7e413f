/*
 * Checks WAV reading and writing on real files in a temporary folder, mostly byte for byte. The
 * first tests pin down pcm16_bytes and write_wav_header, and expected_wav16 later relies on both
 * to build the file that decoding should give. write_kept_wav is tested on two paths: a WAV whose
 * blocks are frames keeps its own sample format, while other audio is decoded and comes out as
 * 16-bit. Several failure tests also look at the target and its ".part" file, because a failed
 * write must not leave a partial result or damage an earlier file.
 */
#include "audio/wav_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/decoder_source.h"
#include "audio/indexed_mp3_source.h"
#include "audio/mp3_index.h"
#include "audio/open_source.h"
#include "support/media_fixtures.h"
#include "support/read_source.h"
#include "support/temp_dir.h"
#include "support/wav_bytes.h"

namespace sonivera {
namespace {

using testing::Bytes;
using testing::Chunk;
using testing::TempDir;

void write_bytes(const std::filesystem::path& p, const Bytes& b) {
  testing::write_text(p, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

Bytes read_bytes(const std::filesystem::path& p) {
  auto s = testing::read_text(p);
  return Bytes(s.begin(), s.end());
}

// Each call overwrites the same in.wav, so a table of cases can share one folder. The open is
// checked with EXPECT because ASSERT can't be used in a function that returns a value.
Result<WavLayout> layout_of(const TempDir& dir, const Bytes& file) {
  auto path = dir / "in.wav";
  write_bytes(path, file);
  auto opened = open_file(path);
  EXPECT_TRUE(opened.ok());
  return read_wav_layout(*opened);
}

// Reads little-endian; i + 3 must be inside b. The top byte is cast before the shift because it
// would otherwise be promoted to int, where a byte of 0x80 or more shifted by 24 reaches the sign
// bit.
uint32_t u32_at(const Bytes& b, size_t i) {
  return b[i] | b[i + 1] << 8 | b[i + 2] << 16 | static_cast<uint32_t>(b[i + 3]) << 24;
}

// There is no bounds check: from + n must not exceed b.size().
Bytes slice(const Bytes& b, size_t from, size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

TEST(Pcm16Bytes, RoundsHalfAwayLimitsAndZeroesNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Scaling is by 32768, so 0.25 gives 8192, while 1.0 gives 32768 and has to be limited to 32767.
  // The two half steps must go to 1 and -1, away from zero, and 0.49 of a step must go to 0.
  const float in[] = {1.0f, -1.0f, 0.5f / 32768, -0.5f / 32768, 0.49f / 32768, 0.25f, 2.0f, -inf, nan, 0.0f};
  const int16_t want[] = {32767, -32768, 1, -1, 0, 8192, 32767, -32768, 0, 0};
  Bytes out{0xAA};  // appended to, not replaced
  pcm16_bytes(in, out);
  ASSERT_EQ(out.size(), 1 + 2 * std::size(want));
  EXPECT_EQ(out[0], 0xAA);
  for (size_t i = 0; i < std::size(want); ++i)
    EXPECT_EQ(static_cast<int16_t>(out[1 + 2 * i] | out[2 + 2 * i] << 8), want[i]) << "sample " << i;
}

// Every value near each half step, the limits and beyond: the same as
// rounding half away from zero and limiting afterwards.
TEST(Pcm16Bytes, MatchesRoundingHalfAwayEverywhere) {
  std::vector<float> in;
  for (int k = -32770; k <= 32770; ++k) {
    // Exact in float: k + 0.5 needs few enough bits, and dividing by a power of two only changes
    // the exponent. The sample therefore sits precisely on the rounding boundary.
    const float half = (static_cast<float>(k) + 0.5f) / 32768.0f;
    in.push_back(half);
    // The closest float on the zero side of the boundary must round towards zero, and the closest
    // one beyond it must round away. Doubling half gives a target further out with the same sign,
    // so one expression serves negative and positive k.
    in.push_back(std::nextafter(half, 0.0f));
    in.push_back(std::nextafter(half, 2.0f * half));
    in.push_back(static_cast<float>(k) / 32768.0f);
  }
  // The largest float below one half. Rounding by adding 0.5 and truncating would fail here,
  // because the float sum is already 1.0; the right answer is 0.
  in.push_back(0.49999997f / 32768.0f);
  in.push_back(-0.49999997f / 32768.0f);
  // Far outside the range of any integer type used here, so the limit has to be applied before the
  // conversion to an integer.
  in.push_back(1e30f);
  in.push_back(-1e30f);
  Bytes out;
  pcm16_bytes(in, out);
  ASSERT_EQ(out.size(), 2 * in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const float r = std::round(in[i] * 32768.0f);
    const auto want = static_cast<int16_t>(std::fmin(std::fmax(r, -32768.0f), 32767.0f));
    ASSERT_EQ(static_cast<int16_t>(out[2 * i] | out[2 * i + 1] << 8), want) << "sample " << i << " " << in[i];
  }
}

TEST(WriteWavHeader, WritesThe44Bytes) {
  VectorSink sink;
  ASSERT_TRUE(write_wav_header(sink, 2, 44100, 1000).ok());
  // The data chunk announces 1000 bytes but holds none, as the header is written before its audio.
  Bytes want = testing::riff_file({{"fmt ", testing::fmt_body(2, 44100, 16)}, {"data", {}, 1000}});
  // 1000 data bytes plus the 36 header bytes that follow the size field make 1036, or 0x040C: 0x0C
  // goes in byte 4 and 0x04 in byte 5.
  want[4] = 1036 & 0xFF;  // the RIFF size counts the announced data
  want[5] = 1036 >> 8;
  EXPECT_EQ(sink.bytes, want);
}

TEST(WriteWavHeader, LargestDataSizeFitsAndOneMoreFailsWritingNothing) {
  VectorSink sink;
  // The RIFF size is the data size plus 36, so this is the last value that fits in 32 bits. One
  // byte more would wrap the field to 0.
  ASSERT_TRUE(write_wav_header(sink, 1, 8000, 0xFFFF'FFFFull - 36).ok());
  EXPECT_EQ(u32_at(sink.bytes, 4), 0xFFFF'FFFFu);
  VectorSink too_big;
  auto st = write_wav_header(too_big, 1, 8000, 0xFFFF'FFFFull - 35);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "audio is larger than 4 GB, which WAV can't hold");
  EXPECT_TRUE(too_big.bytes.empty());
}

TEST(ReadWavLayout, FindsFmtAndDataWhateverComesAround) {
  TempDir dir;
  const Bytes fmt24 = testing::fmt_body(2, 48000, 24);
  const Bytes fmt16 = testing::fmt_body(1, 8000, 16);
  const Bytes data = testing::pattern(600);
  struct Case {
    const char* name;
    Bytes file;
    Bytes fmt;
    uint64_t data_offset, data_len, block_align;
  };
  // A plain file has its data at 12 (RIFF header) + 8 + 16 (fmt) + 8 (data header) = 44. Each
  // extra chunk adds its 8-byte header and its body, padded to an even length: LIST adds 8 + 26 =
  // 34, junk adds 8 + 5 + 1 = 14, and the first fmt adds 8 + 16 = 24. The block alignment of 6 is
  // 2 channels of 3 bytes.
  const Case cases[] = {
      {"plain", testing::riff_file({{"fmt ", fmt24}, {"data", data}}), fmt24, 44, 600, 6},
      {"LIST before fmt", testing::riff_file({{"LIST", testing::pattern(26)}, {"fmt ", fmt24}, {"data", data}}),
       fmt24, 44 + 34, 600, 6},
      {"odd chunk with pad byte", testing::riff_file({{"fmt ", fmt24}, {"junk", testing::pattern(5)}, {"data", data}}),
       fmt24, 44 + 14, 600, 6},
      {"second fmt replaces the first", testing::riff_file({{"fmt ", fmt16}, {"fmt ", fmt24}, {"data", data}}),
       fmt24, 44 + 24, 600, 6},
      {"oversized data is cut to the file", testing::riff_file({{"fmt ", fmt24}, {"data", data, 0xFFFF'FF00u}}),
       fmt24, 44, 600, 6},
  };
  for (const auto& c : cases) {
    auto layout = layout_of(dir, c.file);
    ASSERT_TRUE(layout.ok()) << c.name << ": " << layout.error().text();
    EXPECT_EQ(layout->fmt, c.fmt) << c.name;
    EXPECT_EQ(layout->data_offset, c.data_offset) << c.name;
    EXPECT_EQ(layout->data_len, c.data_len) << c.name;
    EXPECT_EQ(layout->block_align, c.block_align) << c.name;
  }
}

TEST(ReadWavLayout, RefusesBrokenFilesWithTheirMessages) {
  TempDir dir;
  const Bytes fmt = testing::fmt_body(2, 44100, 16);
  Bytes zero_align = fmt;
  // The block alignment is the 16-bit field at bytes 12 and 13 of the fmt body.
  zero_align[12] = zero_align[13] = 0;
  struct Case {
    const char* name;
    Bytes file;
    std::string message;
  };
  // An announced size past the end is an error for fmt, although for data it is cut to the file.
  // The 12-byte fmt body stops right before the block alignment, so it is complete as a chunk but
  // still unusable.
  const Case cases[] = {
      {"RF64", testing::riff_file({{"fmt ", fmt}, {"data", testing::pattern(8)}}, "RF64"),
       "not a RIFF/WAVE file (RF64 and others aren't supported yet)"},
      {"AVI form", testing::riff_file({{"fmt ", fmt}}, "RIFF", "AVI "),
       "not a RIFF/WAVE file (RF64 and others aren't supported yet)"},
      {"no data", testing::riff_file({{"fmt ", fmt}, {"LIST", testing::pattern(4)}}), "no data chunk"},
      {"data first", testing::riff_file({{"data", testing::pattern(8)}, {"fmt ", fmt}}),
       "data chunk before fmt chunk"},
      {"block alignment 0", testing::riff_file({{"fmt ", zero_align}, {"data", testing::pattern(8)}}),
       "invalid block alignment"},
      {"fmt too short for a block alignment", testing::riff_file({{"fmt ", testing::pattern(12)}, {"data", {}}}),
       "fmt chunk too short to hold a block alignment"},
      // Refused from the size check, before 4 GB are allocated for it.
      {"fmt runs past the end", testing::riff_file({{"fmt ", fmt, 0xFFFF'FFF0u}}), "unexpected end of file"},
      {"shorter than the RIFF header", Bytes{'R', 'I', 'F', 'F'}, "unexpected end of file"},
  };
  for (const auto& c : cases) {
    auto layout = layout_of(dir, c.file);
    ASSERT_FALSE(layout.ok()) << c.name;
    EXPECT_EQ(layout.error().text(), c.message) << c.name;
  }
}

TEST(BlocksAreFrames, TrueForPcmFloatAndExtensibleFalseForAdpcm) {
  auto layout = [](Bytes fmt) {
    WavLayout l;
    // Must be read before the next line moves fmt away.
    l.block_align = fmt[12] | fmt[13] << 8;
    l.fmt = std::move(fmt);
    return l;
  };
  EXPECT_TRUE(blocks_are_frames(layout(testing::fmt_body(2, 44100, 24))));
  EXPECT_TRUE(blocks_are_frames(layout(testing::fmt_body(1, 44100, 32, 3))));
  EXPECT_TRUE(blocks_are_frames(layout(testing::extensible_fmt_body(6, 48000, 32, 1))));
  // 512 bytes in mono are a 4-byte block header that carries one sample, then 508 bytes with two
  // 4-bit samples each: 1 + 1016 = 1017 frames.
  Bytes adpcm = testing::fmt_body(1, 22050, 4, 0x11);
  adpcm[12] = 0x00;  // block alignment 512: one block holds ~1017 frames
  adpcm[13] = 0x02;
  EXPECT_FALSE(blocks_are_frames(layout(adpcm)));
}

// A WAV source for the cleaned copy and its expected output.
struct KeptCase {
  Bytes fmt;
  Bytes data;
  // Bytes per frame, which turns frame numbers into byte offsets in data.
  uint64_t block;
};

// Gives each test its own folder, with a fixed source name and a fixed target name.
class WriteKeptWav : public ::testing::Test {
 protected:
  // Replaces rec.wav and runs the writer without an MP3 index. The progress callback is passed
  // even when the caller gives no vector; it then drops the values.
  Status write(const Bytes& source, std::vector<FrameRange> ranges, std::vector<float>* progress = nullptr) {
    write_bytes(dir / "rec.wav", source);
    return write_kept_wav(dir / "rec.wav", nullptr, ranges, dir / "rec (cleaned).wav", [&](float f) {
      if (progress) progress->push_back(f);
    });
  }
  Bytes output() { return read_bytes(dir / "rec (cleaned).wav"); }
  // The writer works in the target's name plus ".part", so this file must be gone after success
  // and after failure.
  bool temp_exists() { return std::filesystem::exists(dir / "rec (cleaned).wav.part"); }

  TempDir dir;
};

TEST_F(WriteKeptWav, CopiesRangesInTheGivenOrderKeepingTheSampleFormat) {
  const KeptCase cases[] = {
      {testing::fmt_body(2, 48000, 24), testing::pattern(6 * 1000), 6},
      {testing::fmt_body(1, 44100, 32, 3), testing::pattern(4 * 1000), 4},
      {testing::extensible_fmt_body(6, 48000, 32, 1), testing::pattern(24 * 1000), 24},
  };
  for (const auto& c : cases) {
    // The chunks around fmt and data are there to be dropped: the expected output has only those
    // two.
    const Bytes source =
        testing::riff_file({{"LIST", testing::pattern(10)}, {"fmt ", c.fmt}, {"data", c.data}, {"id3 ", {1, 2}}});
    std::vector<float> progress;
    ASSERT_TRUE(write(source, {{700, 900}, {100, 200}}, &progress).ok());
    // Frames 700 to 900 come first because output follows the list, not the time order. With
    // 6-byte blocks that is 1200 bytes from offset 4200, followed by 600 bytes from offset 600.
    Bytes kept = slice(c.data, 700 * c.block, 200 * c.block);
    Bytes first = slice(c.data, 100 * c.block, 100 * c.block);
    kept.insert(kept.end(), first.begin(), first.end());
    EXPECT_EQ(output(), testing::riff_file({{"fmt ", c.fmt}, {"data", kept}})) << "block " << c.block;
    // Progress counts frames over all ranges: 200 of 300 after the first, then 300 of 300.
    EXPECT_EQ(progress, (std::vector<float>{200.0f / 300, 1.0f}));
    EXPECT_FALSE(temp_exists());
  }
}

TEST_F(WriteKeptWav, PadsOddFmtAndOddData) {
  // 8-bit mono has one byte per frame, so the three kept frames also make an odd data chunk.
  Bytes fmt = testing::fmt_body(1, 8000, 8);
  fmt.push_back(0x77);  // a 17-byte fmt chunk, stored as it is
  const Bytes data = testing::pattern(101);
  ASSERT_TRUE(write(testing::riff_file({{"fmt ", fmt}, {"data", data}}), {{10, 13}}).ok());
  const Bytes out = output();
  EXPECT_EQ(out, testing::riff_file({{"fmt ", fmt}, {"data", slice(data, 10, 3)}}));
  // 12 + (8 + 17 + 1) + (8 + 3 + 1) = 50 bytes. The RIFF size is 42: it counts both pad bytes,
  // while the chunk sizes stay 17 and 3.
  EXPECT_EQ(out.size() % 2, 0u);
  EXPECT_EQ(u32_at(out, 4), out.size() - 8);
}

TEST_F(WriteKeptWav, RangesPastTheDataAreCutAndTheHeaderSaysSo) {
  const Bytes fmt = testing::fmt_body(2, 44100, 16);
  const Bytes data = testing::pattern(4 * 100);
  // The source has 100 frames. The first range is cut to 90..100, and the second lies wholly past
  // the end and adds nothing, without being an error.
  ASSERT_TRUE(write(testing::riff_file({{"fmt ", fmt}, {"data", data}}), {{90, 150}, {200, 300}}).ok());
  EXPECT_EQ(output(), testing::riff_file({{"fmt ", fmt}, {"data", slice(data, 4 * 90, 4 * 10)}}));
}

TEST_F(WriteKeptWav, NothingToKeep) {
  const Bytes source = testing::riff_file({{"fmt ", testing::fmt_body(1, 8000, 16)}, {"data", testing::pattern(20)}});
  // An empty list, an empty range and a reversed range all count as zero frames. The reversed one
  // must not become a huge unsigned length.
  for (auto ranges : {std::vector<FrameRange>{}, std::vector<FrameRange>{{5, 5}, {9, 3}}}) {
    auto st = write(source, ranges);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), "nothing to keep");
    EXPECT_FALSE(std::filesystem::exists(dir / "rec (cleaned).wav"));
    EXPECT_FALSE(temp_exists());
  }
}

TEST_F(WriteKeptWav, ResultOver4GBFailsAndLeavesTheOldFileAlone) {
  // An earlier result under the target name, which a failing write must not touch.
  testing::write_text(dir / "rec (cleaned).wav", "old copy");
  const Bytes source =
      testing::riff_file({{"fmt ", testing::fmt_body(2, 44100, 16)}, {"data", testing::pattern(1 << 20)}});
  // 4097 copies of the whole 1 MiB of data.
  std::vector<FrameRange> ranges(4097, FrameRange{0, (1 << 20) / 4});
  auto st = write(source, ranges);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "the result is larger than 4 GB, which WAV can't hold");
  EXPECT_EQ(testing::read_text(dir / "rec (cleaned).wav"), "old copy");
  EXPECT_FALSE(temp_exists());
}

TEST_F(WriteKeptWav, MissingSourceFailsWithoutLeavingFiles) {
  // The empty callback is a valid argument: progress is optional.
  auto st = write_kept_wav(dir / "gone.wav", nullptr, std::vector<FrameRange>{{0, 10}}, dir / "out.wav", {});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().os_code(), ENOENT);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.wav.part"));
}

TEST_F(WriteKeptWav, UncreatableTemporaryFileIsReported) {
  write_bytes(dir / "rec.wav", testing::riff_file({{"fmt ", testing::fmt_body(1, 8000, 16)}, {"data", {0, 0}}}));
  // The source is good and only the target's folder is missing, so the error has to name the
  // temporary file. The folder is not created on the way.
  auto st = write_kept_wav(dir / "rec.wav", nullptr, std::vector<FrameRange>{{0, 1}}, dir / "no" / "out.wav", {});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "creating " + (dir / "no" / "out.wav.part").string());
  EXPECT_EQ(st.error().os_code(), ENOENT);
}

// The whole file decoded linearly, as interleaved floats, with its format.
struct Linear {
  std::vector<float> samples;
  uint16_t channels = 0;
  uint32_t rate = 0;
};

// The reference for the decoding tests: one pass from the start, with no seeking. If the file
// can't be opened, the test is marked as failed and the result is empty.
Linear decode_all(const std::filesystem::path& path) {
  auto source = DecoderSource::open(path);
  EXPECT_TRUE(source.ok()) << (source.ok() ? "" : source.error().text());
  if (!source.ok()) return {};
  return {testing::read_rest(*source), source->channels(), source->sample_rate()};
}

// The 16-bit WAV a decoding writer must produce from `ranges` of `linear`.
Bytes expected_wav16(const Linear& linear, const std::vector<FrameRange>& ranges) {
  std::vector<float> kept;
  // Frame numbers are multiplied by the channel count to reach the interleaved samples. Ranges
  // aren't cut here, so they must lie inside the decoded audio.
  for (auto [start, end] : ranges)
    kept.insert(kept.end(), linear.samples.begin() + static_cast<std::ptrdiff_t>(start * linear.channels),
                linear.samples.begin() + static_cast<std::ptrdiff_t>(end * linear.channels));
  Bytes data;
  pcm16_bytes(kept, data);
  // Built after the samples are converted, because the header needs the final byte count.
  VectorSink header;
  EXPECT_TRUE(write_wav_header(header, linear.channels, linear.rate, data.size()).ok());
  header.bytes.insert(header.bytes.end(), data.begin(), data.end());
  return header.bytes;
}

TEST_F(WriteKeptWav, DecodesFilesThatAreNotCopyableWav) {
  struct Case {
    const char* name;
    std::vector<std::string> codec;
    std::vector<FrameRange> ranges;
  };
  // Later ranges start before earlier ones, so the writer has to go back in the source and still
  // match the linear decode exactly.
  const Case cases[] = {
      {"rec.flac", {"-c:a", "flac"}, {{40000, 60000}, {1000, 5000}}},
      // ADPCM blocks hold many frames each: a byte copy by frames would be
      // noise.
      {"rec.wav", {"-c:a", "adpcm_ms"}, {{40000, 60000}, {1000, 2000}, {0, 500}}},
  };
  for (const auto& c : cases) {
    auto path = testing::encoded_tone(dir / c.name, {c.codec}, 1.5);
    const Linear linear = decode_all(path);
    // The ranges reach frame 60000 of a stereo file; with fewer samples expected_wav16 would read
    // past the end.
    ASSERT_GT(linear.samples.size(), 2u * 60000);
    const auto& ranges = c.ranges;
    std::vector<float> progress;
    auto st = write_kept_wav(path, nullptr, ranges, dir / "out.wav", [&](float f) { progress.push_back(f); });
    ASSERT_TRUE(st.ok()) << c.name << ": " << st.error().text();
    EXPECT_EQ(read_bytes(dir / "out.wav"), expected_wav16(linear, ranges)) << c.name;
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0f);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav.part"));
  }
}

TEST_F(WriteKeptWav, AnMp3WithItsIndexIsDecodedInTheIndexsFrameNumbering) {
  auto path = testing::lame_mp3(dir / "rec.mp3", {"-V", "2"}, 2.0);
  auto index = build_mp3_index(path);
  ASSERT_TRUE(index.ok()) << index.error().text();
  // The same index goes to the reference source and to the writer, so both number the frames
  // alike.
  auto mp3 = std::make_shared<const Mp3Index>(std::move(*index));
  auto source = open_source(path, mp3);
  ASSERT_TRUE(source.ok()) << source.error().text();
  const Linear linear{testing::read_rest(**source), (*source)->channels(), (*source)->sample_rate()};
  // Ranges out of order and one starting inside the first frames, where the
  // indexed source needs its pre-roll.
  const std::vector<FrameRange> ranges = {{50000, 70000}, {100, 3000}, {3000, 3001}};
  auto st = write_kept_wav(path, mp3, ranges, dir / "out.wav", {});
  ASSERT_TRUE(st.ok()) << st.error().text();
  EXPECT_EQ(read_bytes(dir / "out.wav"), expected_wav16(linear, ranges));
}

TEST_F(WriteKeptWav, DecodedSourceEndingEarlyFailsAndLeavesNothing) {
  auto path = testing::encoded_tone(dir / "rec.flac", {"-c:a", "flac"}, 1.0);
  // One second is 44100 frames, so the range ending at 44110 lacks 10. Decoded audio that runs
  // short is an error, unlike a copied WAV, whose ranges are cut.
  auto st = write_kept_wav(path, nullptr, std::vector<FrameRange>{{0, 100}, {44000, 44110}}, dir / "out.wav", {});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "the recording ended 10 samples early");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.wav.part"));
}

TEST_F(WriteKeptWav, DecodedResultOver4GBFails) {
  auto path = testing::encoded_tone(dir / "rec.flac", {"-c:a", "flac"}, 0.5);
  // 2 channels × 2 bytes × 2^30 frames is 4 GB.
  auto st = write_kept_wav(path, nullptr, std::vector<FrameRange>{{0, uint64_t{1} << 30}}, dir / "out.wav", {});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "audio is larger than 4 GB, which WAV can't hold");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.wav.part"));
}

class ConvertToWav : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(ConvertToWav, WritesTheWholeDecodedFileWithProgress) {
  auto path = testing::encoded_tone(dir / "song.m4a", {"-c:a", "aac"}, 1.5);
  const Linear linear = decode_all(path);
  std::vector<float> progress;
  auto st = convert_to_wav(path, dir / "song.wav", [&](float f) { progress.push_back(f); });
  ASSERT_TRUE(st.ok()) << st.error().text();
  const uint64_t frames = linear.samples.size() / linear.channels;
  EXPECT_EQ(read_bytes(dir / "song.wav"), expected_wav16(linear, {{0, frames}}));
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  // Progress is only required to end near 1: it is measured against the declared length, which
  // needn't equal the number of decoded frames.
  EXPECT_LE(progress.back(), 1.0f);
  EXPECT_GT(progress.back(), 0.9f);
  EXPECT_FALSE(std::filesystem::exists(dir / "song.wav.part"));
}

TEST_F(ConvertToWav, WithoutADeclaredLengthThereIsNoProgress) {
  // Matroska declares the segment's duration, not the track's.
  auto path = testing::encoded_tone(dir / "song.mkv", {"-c:a", "flac"}, 1.0);
  // A precondition of the test: with a declared length, the count of 0 calls below would mean
  // nothing.
  ASSERT_FALSE(DecoderSource::open(path)->track().frames.has_value());
  const Linear linear = decode_all(path);
  int calls = 0;
  auto st = convert_to_wav(path, dir / "song.wav", [&](float) { ++calls; });
  ASSERT_TRUE(st.ok()) << st.error().text();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(read_bytes(dir / "song.wav"), expected_wav16(linear, {{0, linear.samples.size() / linear.channels}}));
}

TEST_F(ConvertToWav, FailuresLeaveTheTargetAlone) {
  // First failure: the source can't be decoded, and the file already at the target must survive.
  testing::write_text(dir / "song.wav", "earlier file");
  testing::write_text(dir / "song.m4a", "not audio at all");
  auto st = convert_to_wav(dir / "song.m4a", dir / "song.wav", {});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "unsupported or corrupt audio file");
  EXPECT_EQ(testing::read_text(dir / "song.wav"), "earlier file");

  // Second failure: the source decodes, but the temporary file has no folder to go in.
  auto path = testing::encoded_tone(dir / "a.flac", {"-c:a", "flac"}, 0.5);
  auto blocked = convert_to_wav(path, dir / "missing" / "a.wav", {});
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().message(), "creating " + (dir / "missing" / "a.wav.part").string());
}

}  // namespace
}  // namespace sonivera
