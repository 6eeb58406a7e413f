/*
 * Builds an index for real and synthetic MP3 files, opens them through it and uses one
 * uninterrupted decode as the reference for all later reads. Seeks must land on the same samples
 * as that linear decode. Damaged, replaced, deleted and mode-changing files show what happens when
 * the file and the index, or the stream and its first frame, no longer agree.
 */
#include "audio/indexed_mp3_source.h"

#include <gtest/gtest.h>

#include "audio/decoder_source.h"
#include "audio/open_source.h"
#include "support/media_fixtures.h"
#include "support/mpeg_frames.h"
#include "support/read_source.h"
#include "support/temp_dir.h"

namespace sonivera {
namespace {

using testing::decode_whole;
using testing::first_mismatch;
using testing::read_rest;
using testing::TempDir;

// Throws on failure because gtest's ASSERT macros cannot be used in a function that returns a
// value; the exception fails the calling test. The shared pointer lets one index serve several
// sources.
std::shared_ptr<const Mp3Index> index_of(const std::filesystem::path& path) {
  auto index = build_mp3_index(path);
  if (!index) throw std::runtime_error(index.error().text());
  return std::make_shared<const Mp3Index>(std::move(*index));
}

std::unique_ptr<AudioSource> open_indexed(const std::filesystem::path& path, std::shared_ptr<const Mp3Index> index) {
  auto source = open_source(path, std::move(index));
  if (!source) throw std::runtime_error(source.error().text());
  return std::move(*source);
}

// The file is made only when a test calls make with its own TempDir, so the table itself writes
// nothing.
struct Mp3Fixture {
  const char* name;
  std::function<std::filesystem::path(const TempDir&)> make;
  uint32_t samples_per_frame;
};

// MPEG-1 Layer III has 1152 samples per frame and channel, MPEG-2 only 576. The last fixture thus
// catches a frame size or channel count that is fixed in the code instead of taken from the index.
std::vector<Mp3Fixture> fixtures() {
  return {
      {"lame VBR", [](const TempDir& d) { return testing::lame_mp3(d / "vbr.mp3", {"-V", "2"}); }, 1152},
      {"lame CBR", [](const TempDir& d) { return testing::lame_mp3(d / "cbr.mp3", {"--cbr", "-b", "128"}); }, 1152},
      {"ffmpeg with ID3v2",
       [](const TempDir& d) { return testing::encoded_tone(d / "ff.mp3", {"-c:a", "libmp3lame", "-b:a", "96k"}); },
       1152},
      {"MPEG-2 mono",
       [](const TempDir& d) { return testing::lame_mp3(d / "lsf.mp3", {"-b", "48"}, 2.0, 1, 22050); }, 576},
  };
}

// The linear decode through the index has one frame of output per indexed
// frame, nothing trimmed, and matches the container decode sample for sample,
// so the scan and the player number frames alike.
TEST(IndexedMp3Source, DecodesUntrimmedLikeTheContainerDecoder) {
  TempDir dir;
  for (const auto& f : fixtures()) {
    SCOPED_TRACE(f.name);
    auto path = f.make(dir);
    auto index = index_of(path);
    ASSERT_EQ(index->samples_per_frame, f.samples_per_frame);
    auto source = open_indexed(path, index);
    const auto linear = read_rest(*source);
    EXPECT_EQ(linear.size(), index->offsets.size() * index->samples_per_frame * index->channels);
    const auto container = decode_whole(path);
    ASSERT_EQ(container.size(), linear.size());
    EXPECT_EQ(first_mismatch(linear, 0, container), -1);
  }
}

// A Layer III frame can use bits stored in earlier frames and overlaps with the one before, so
// decoding from the target frame alone would give wrong samples. Trying each frame of each fixture
// covers targets with differing needs for earlier data.
TEST(IndexedMp3Source, SeeksBitExactlyIntoEveryFrame) {
  TempDir dir;
  for (const auto& f : fixtures()) {
    SCOPED_TRACE(f.name);
    auto path = f.make(dir);
    auto index = index_of(path);
    auto source = open_indexed(path, index);
    const auto linear = read_rest(*source);
    const uint64_t n = index->samples_per_frame;
    const uint16_t ch = index->channels;
    const uint64_t count = index->offsets.size();
    for (uint64_t t = 0; t < count; ++t) {
      // One seek goes to the frame's start and one to a shifting place inside it: with 1152
      // samples, frames 0 to 3 use offsets 7, 396, 785 and 22.
      for (uint64_t j : {uint64_t{0}, (t * 389 + 7) % n}) {
        const uint64_t at = t * n + j;
        ASSERT_TRUE(source->seek(at).ok()) << at;
        // Two frames' worth of audio crosses at least one frame boundary, unless the stream ends
        // first, so the state carried into the next frame is checked too.
        const auto part = read_rest(*source, 2 * n);
        ASSERT_EQ(part.size(), std::min(2 * n, count * n - at) * ch) << "seek to " << at;
        ASSERT_EQ(first_mismatch(linear, at * ch, part), -1) << "seek to " << at;
      }
    }
  }
}

TEST(IndexedMp3Source, SeeksAtThePastTheEnd) {
  TempDir dir;
  auto path = testing::lame_mp3(dir / "a.mp3", {"-V", "5"}, 1.0);
  auto index = index_of(path);
  auto source = open_indexed(path, index);
  const uint64_t total = index->offsets.size() * 1152;
  // One frame before the end leaves a single stereo pair, hence 2 samples.
  ASSERT_TRUE(source->seek(total - 1).ok());
  EXPECT_EQ(read_rest(*source).size(), 2u);
  for (uint64_t f : {total, total + 1, total * 3}) {
    ASSERT_TRUE(source->seek(f).ok());
    std::vector<float> buffer;
    // The second read checks that the end stays the end and does not become an error or more data.
    for (int i = 0; i < 2; ++i) {
      auto more = source->read(buffer);
      ASSERT_TRUE(more.ok());
      EXPECT_FALSE(*more);
    }
    EXPECT_TRUE(buffer.empty());
  }
  // Readable again after seeking back.
  ASSERT_TRUE(source->seek(0).ok());
  EXPECT_EQ(read_rest(*source).size(), total * 2);
}

TEST(IndexedMp3Source, ADamagedFrameBecomesSilenceAndKeepsLaterPositions) {
  TempDir dir;
  auto path = testing::lame_mp3(dir / "a.mp3", {"--cbr", "-b", "128"});
  auto index = index_of(path);
  const auto clean = read_rest(*open_indexed(path, index));

  // Frame 20's first granule claims 511 big values, which the decoder
  // rejects (at most 288 exist). Side information starts after the 4-byte
  // header; big_values follow 9 + 3 + 8 + 12 bits of it.
  const size_t k = 20;
  std::string bytes = testing::read_text(path);
  // 32 bits precede big_values, so it starts at side information byte 4. Its nine bits fill that
  // byte and the top bit of the next; setting both bytes to ones makes it 511.
  bytes[index->offsets[k] + 4 + 4] = '\xFF';
  bytes[index->offsets[k] + 4 + 5] = '\xFF';
  testing::write_text(dir / "bad.mp3", bytes);
  // Frame headers are untouched, so the damaged file yields an equal index and the one from the
  // good file can be used for it.
  ASSERT_EQ(*index_of(dir / "bad.mp3"), *index);

  const auto damaged = read_rest(*open_indexed(dir / "bad.mp3", index));
  ASSERT_EQ(damaged.size(), clean.size());
  const size_t n = 1152 * 2;
  // Here n counts samples of both channels, 2304 to a frame; exactly those of frame 20 must be
  // zero.
  for (size_t i = k * n; i < (k + 1) * n; ++i) ASSERT_EQ(damaged[i], 0.0f) << i;
  // Two frames on, the decoder's state no longer remembers the damage.
  const std::vector<float> after(damaged.begin() + (k + 3) * n, damaged.end());
  EXPECT_EQ(first_mismatch(clean, (k + 3) * n, after), -1);
  // The container decoder drops the frame instead.
  EXPECT_EQ(decode_whole(dir / "bad.mp3").size(), clean.size() - n);
}

TEST(IndexedMp3Source, AChangedOrMissingFileIsReported) {
  TempDir dir;
  auto path = testing::lame_mp3(dir / "a.mp3", {"-V", "2"}, 1.0);
  auto index = index_of(path);

  // The replacement has the same size as the original, so only its content can give it away.
  testing::write_text(dir / "other.mp3", std::string(std::filesystem::file_size(path), '\x55'));
  auto changed = open_source(dir / "other.mp3", index);
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error().text(), "bad frame header in index");

  auto missing = open_source(dir / "gone.mp3", index);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

TEST(IndexedMp3Source, AFailedSeekKeepsTheRunningDecoder) {
  TempDir dir;
  auto path = testing::lame_mp3(dir / "a.mp3", {"-V", "2"}, 1.0);
  auto index = index_of(path);
  auto source = open_indexed(path, index);
  const auto linear = read_rest(*source);
  // 3000 is 696 samples into the third frame, so the decoder is in mid-frame when the later seek
  // fails.
  ASSERT_TRUE(source->seek(3000).ok());
  std::vector<float> first;
  ASSERT_TRUE(*source->read(first));
  // On POSIX systems an open file stays readable after its name is removed. A seek that needs the
  // path fails, while the running decoder can read on.
  std::filesystem::remove(path);
  EXPECT_FALSE(source->seek(100).ok());
  const auto rest = read_rest(*source);
  EXPECT_EQ(first_mismatch(linear, 3000 * 2, first), -1);
  EXPECT_EQ(first_mismatch(linear, 3000 * 2 + first.size(), rest), -1);
  // The two parts must add up to the rest of the stream, so the failed seek has neither skipped
  // nor repeated anything.
  EXPECT_EQ(3000 * 2 + first.size() + rest.size(), linear.size());
}

// A stream that turns mono half-way still reads in its first frame's channel
// count, or every later frame would be misread as interleaved.
TEST(IndexedMp3Source, KeepsItsChannelCountWhenTheStreamChangesMode) {
  TempDir dir;
  testing::FrameSpec stereo, mono;
  mono.mono = true;
  testing::write_text(dir / "a.mp3", testing::frames(stereo, 4) + testing::frames(mono, 4));
  auto index = index_of(dir / "a.mp3");
  ASSERT_EQ(index->offsets.size(), 8u);
  ASSERT_EQ(index->channels, 2);
  auto source = open_indexed(dir / "a.mp3", index);
  // All eight frames count as stereo, 18432 samples; the mono half at its own width would give
  // only 13824.
  EXPECT_EQ(read_rest(*source).size(), 8u * 1152 * 2);
}

}  // namespace
}  // namespace sonivera
