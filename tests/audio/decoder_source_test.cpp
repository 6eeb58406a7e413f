/*
 * Decodes real files, made on the spot by the fixtures, and compares the result with known samples
 * or with a linear decode of the same file. The tests open a file, drain it with read_rest, and
 * look at lengths, seeking, behaviour at the end, damaged data and the wording of failures. The
 * last one drives the lower-level probe_file and decode_next pair directly. Sample vectors are
 * interleaved, so frame f of a stereo file starts at index f * 2.
 */
#include "audio/decoder_source.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/media_fixtures.h"
#include "support/read_source.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace sonivera {
namespace {

using testing::first_mismatch;
using testing::read_rest;
using testing::TempDir;

// Throws on failure because the ASSERT macros cannot be used in a function that returns a value.
// GoogleTest turns the exception into a failure of the running test, with the open error as its
// text.
DecoderSource open_ok(const std::filesystem::path& path) {
  auto source = DecoderSource::open(path);
  if (!source) throw std::runtime_error(source.error().text());
  return std::move(*source);
}

TEST(DecoderSource, WavDecodesToExactlyTheSamplesWritten) {
  TempDir dir;
  const auto pcm = testing::tone_pcm16(44100 + 17, 2, 44100);
  testing::write_wav16(dir / "a.wav", pcm, 2, 44100);
  auto source = open_ok(dir / "a.wav");
  EXPECT_EQ(source.channels(), 2);
  EXPECT_EQ(source.sample_rate(), 44100u);
  EXPECT_EQ(source.track().codec, "pcm_s16le");
  EXPECT_EQ(source.track().pcm_bits, 16u);
  EXPECT_EQ(source.track().frames, std::optional<uint64_t>(44100 + 17));
  auto all = read_rest(source);
  ASSERT_EQ(all.size(), pcm.size());
  // Dividing a 16-bit integer by 32768 is exact in a float, so the samples can be compared for
  // equality without a tolerance.
  for (size_t i = 0; i < pcm.size(); ++i) ASSERT_EQ(all[i], pcm[i] / 32768.0f) << "sample " << i;
}

// Lengths of the whole decode: lossless formats keep their frames; lossy ones
// keep the encoder's priming and padding (whole codec frames, nothing trimmed).
TEST(DecoderSource, DecodesEveryFormatUntrimmed) {
  TempDir dir;
  const uint64_t input = 66150;  // 1.5 s at 44100 Hz
  enum Length { kExact, kWholeFrames, kPadded };
  struct Case {
    const char* name;
    std::vector<std::string> codec;
    const char* codec_name;
    Length length;
    uint64_t frame_size;
  };
  const Case cases[] = {
      {"a.flac", {"-c:a", "flac"}, "flac", kExact, 0},
      {"a.mkv", {"-c:a", "flac"}, "flac", kExact, 0},
      {"a.m4a", {"-c:a", "aac"}, "aac", kWholeFrames, 1024},
      {"a.mov", {"-c:a", "aac"}, "aac", kWholeFrames, 1024},
      {"a.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, "mp3", kWholeFrames, 1152},
      // Vorbis keeps its final partial block, ADPCM its last block's padding.
      {"a.ogg", {"-c:a", "libvorbis"}, "vorbis", kPadded, 2048},
      {"ima.wav", {"-c:a", "adpcm_ima_wav"}, "adpcm_ima_wav", kPadded, 2048},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::encoded_tone(dir / c.name, c.codec);
    auto source = open_ok(dir / c.name);
    EXPECT_EQ(source.channels(), 2);
    EXPECT_EQ(source.sample_rate(), 44100u);
    EXPECT_EQ(source.track().codec, c.codec_name);
    const uint64_t frames = read_rest(source).size() / 2;
    switch (c.length) {
      case kExact: EXPECT_EQ(frames, input); break;
      case kWholeFrames:
        // 66150 is not a multiple of 1024 or 1152, so a decode trimmed to the input's length would
        // fail here.
        EXPECT_EQ(frames % c.frame_size, 0u);
        // The encoder's priming (1024 for AAC, 576 + 529 decoder delay for
        // MP3) is still there.
        EXPECT_GE(frames, input + 1024);
        break;
      case kPadded:
        // The surplus must be more than nothing but less than one block: between 66151 and 68197
        // frames for a block of 2048.
        EXPECT_GT(frames, input);
        EXPECT_LT(frames, input + c.frame_size);
        break;
    }
  }
}

TEST(DecoderSource, TheSoundTrackIsChosenAfterAVideoTrack) {
  TempDir dir;
  // The last argument asks for a sound track; the failure test further down passes false to get a
  // video without one.
  testing::video(dir / "v.mp4", 1.5, true);
  auto source = open_ok(dir / "v.mp4");
  EXPECT_EQ(source.track().codec, "aac");
  EXPECT_EQ(source.channels(), 2);
  EXPECT_EQ(source.sample_rate(), 44100u);
  EXPECT_GT(read_rest(source).size(), 0u);
}

TEST(DecoderSource, SeeksExactlyInWavFlacAndAdpcm) {
  TempDir dir;
  testing::tone_wav(dir / "a.wav", 3.0);
  testing::ffmpeg({"-i", (dir / "a.wav").string(), "-c:a", "flac"}, dir / "a.flac");
  // Compressed WAV data: the library's own seek lands off by whole blocks.
  testing::ffmpeg({"-i", (dir / "a.wav").string(), "-c:a", "adpcm_ms"}, dir / "ms.wav");
  testing::ffmpeg({"-i", (dir / "a.wav").string(), "-c:a", "adpcm_ima_wav"}, dir / "ima.wav");
  for (const char* name : {"a.wav", "a.flac", "ms.wav", "ima.wav"}) {
    SCOPED_TRACE(name);
    auto source = open_ok(dir / name);
    // The decode from the start, made before any seek, is the reference that every later read is
    // compared with.
    const auto linear = read_rest(source);
    const uint64_t total = linear.size() / 2;
    ASSERT_GE(total, 132300u);  // ADPCM pads its last block
    // Targets sit on and right beside 2048, 4608 and 131072, so a seek that is off by one frame or
    // rounds to a block shows up. The last one leaves a single frame.
    for (uint64_t f : {uint64_t{0}, uint64_t{1}, uint64_t{1000}, uint64_t{2047}, uint64_t{2048}, uint64_t{4607},
                       uint64_t{4608}, uint64_t{4609}, uint64_t{30001}, uint64_t{131072}, uint64_t{131073},
                       total - 1}) {
      ASSERT_TRUE(source.seek(f).ok()) << f;
      const auto part = read_rest(source, 6000);
      // Close to the end fewer than 6000 frames are left: in the 132300-frame WAV a seek to 131073
      // leaves 1227.
      ASSERT_EQ(part.size(), std::min<uint64_t>(6000, total - f) * 2) << f;
      EXPECT_EQ(first_mismatch(linear, f * 2, part), -1) << "seek to " << f;
    }
    // Backwards after forwards, then to and past the end.
    ASSERT_TRUE(source.seek(500).ok());
    // Frame 500 starts at interleaved index 1000.
    EXPECT_EQ(first_mismatch(linear, 1000, read_rest(source, 100)), -1);
    for (uint64_t f : {total, total + 1, total * 10}) {
      ASSERT_TRUE(source.seek(f).ok());
      // The value already in the buffer has to survive, which shows that a read at the end adds
      // nothing. Seeking beyond the end is itself no error.
      std::vector<float> buffer = {7.0f};
      auto more = source.read(buffer);
      ASSERT_TRUE(more.ok());
      EXPECT_FALSE(*more);
      EXPECT_EQ(buffer, std::vector<float>{7.0f});
    }
  }
}

TEST(DecoderSource, ReadAppendsAndTheEndRepeats) {
  TempDir dir;
  testing::tone_wav(dir / "a.wav", 0.1, 1);
  auto source = open_ok(dir / "a.wav");
  // Two values placed in front must still be there after the read, since new samples go behind
  // whatever the caller already holds.
  std::vector<float> buffer = {9.0f, 9.0f};
  auto more = source.read(buffer);
  ASSERT_TRUE(more.ok() && *more);
  EXPECT_EQ(buffer[0], 9.0f);
  EXPECT_EQ(buffer[1], 9.0f);
  EXPECT_GT(buffer.size(), 2u);
  // Drains what is left, so the three reads below all start from the end.
  read_rest(source);
  for (int i = 0; i < 3; ++i) {
    buffer.clear();
    more = source.read(buffer);
    ASSERT_TRUE(more.ok());
    EXPECT_FALSE(*more);
    EXPECT_TRUE(buffer.empty());
  }
}

TEST(DecoderSource, ADamagedPacketIsDroppedAndReadingGoesOn) {
  TempDir dir;
  testing::encoded_tone(dir / "a.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, 2.0);
  auto clean = open_ok(dir / "a.mp3");
  const uint64_t clean_frames = read_rest(clean).size() / 2;

  std::string bytes = testing::read_text(dir / "a.mp3");
  // Overwrites 300 bytes in the middle without changing the file's length. An MP3 frame at 128
  // kbit/s and 44100 Hz takes about 418 bytes, so the damage itself reaches only one or two
  // frames.
  bytes.replace(bytes.size() / 2, 300, std::string(300, '\xff'));
  testing::write_text(dir / "bad.mp3", bytes);
  ::testing::internal::CaptureStderr();
  auto damaged = open_ok(dir / "bad.mp3");
  const uint64_t frames = read_rest(damaged).size() / 2;
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // the library stays quiet
  // A lost packet makes the result shorter rather than being filled with silence, while more than
  // half the frames must remain, so decoding went on behind the damage. The count stays a multiple
  // of 1152 because packets go missing whole.
  EXPECT_LT(frames, clean_frames);
  EXPECT_GT(frames, clean_frames / 2);
  EXPECT_EQ(frames % 1152, 0u);
}

TEST(DecoderSource, OpeningFailuresSayWhatWentWrong) {
  TempDir dir;
  testing::write_text(dir / "noise.wav", std::string(5000, '\x01'));
  testing::write_text(dir / "empty.mp3", "");
  testing::video(dir / "silent.mp4", 1.0, false);
  struct Case {
    std::filesystem::path path;
    std::string text;  // the outermost message, or the whole text for a missing file
  };
  const Case cases[] = {
      {dir / "missing.wav", "opening " + (dir / "missing.wav").string() + ": No such file or directory (os error 2)"},
      {dir.path(), "opening " + dir.path().string() + ": Is a directory (os error 21)"},
      {dir / "noise.wav", "unsupported or corrupt audio file"},
      {dir / "empty.mp3", "unsupported or corrupt audio file"},
      {dir / "silent.mp4", "no audio track"},
  };
  for (const auto& c : cases) {
    auto source = DecoderSource::open(c.path);
    ASSERT_FALSE(source.ok()) << c.path;
    // A path that cannot be opened is checked by its full text, including the system's reason. The
    // other cases compare only the outermost message, as the text below it comes from the library.
    if (c.text.starts_with("opening")) {
      EXPECT_EQ(source.error().text(), c.text);
    } else {
      EXPECT_EQ(source.error().message(), c.text) << c.path;
    }
  }
  // The library's own reason is kept as the cause.
  auto noise = DecoderSource::open(dir / "noise.wav");
  ASSERT_FALSE(noise.ok());
  // Two links: our own message and the library's reason beneath it.
  EXPECT_EQ(noise.error().chain().size(), 2u);
}

// A playlist dressed as a recording must not make the library read the files
// (or addresses) it names.
TEST(DecoderSource, NeverOpensFilesNamedInsideAFile) {
  TempDir dir;
  // The named neighbour is a real, playable file. If the playlist were followed, opening would
  // succeed and the test would fail.
  testing::tone_wav(dir / "neighbour.wav", 1.0);
  testing::write_text(dir / "concat.mp3", "ffconcat version 1.0\nfile neighbour.wav\n");
  testing::write_text(dir / "list.mp3",
                      "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.0,\nneighbour.wav\n#EXT-X-ENDLIST\n");
  for (const char* name : {"concat.mp3", "list.mp3"}) {
    auto source = DecoderSource::open(dir / name);
    ASSERT_FALSE(source.ok()) << name;
    EXPECT_EQ(source.error().message(), "unsupported or corrupt audio file") << name;
  }
}

TEST(DecodeState, CountsTheTrackPacketBytes) {
  TempDir dir;
  testing::tone_wav(dir / "a.wav", 0.5, 2);
  auto state = probe_file(dir / "a.wav");
  ASSERT_TRUE(state.ok()) << state.error().text();
  std::vector<float> buffer;
  while (true) {
    // The buffer is not cleared between calls, so it collects the whole decode.
    auto more = decode_next(*state, buffer);
    ASSERT_TRUE(more.ok());
    if (!*more) break;
  }
  // Half a second is 22050 frames of two channels at two bytes each, 88200 bytes. The buffer holds
  // one float per sample, so 44100 values.
  EXPECT_EQ(state->packet_bytes(), 22050u * 4);
  EXPECT_EQ(buffer.size(), 22050u * 2);
}

}  // namespace
}  // namespace sonivera
