/*
 * Checks which reader open_source picks for a file and how it refuses one. A video without a sound
 * track reads as mono silence at 48 kHz, other files go to a decoder, and an MP3 gives the same
 * samples with or without its index. The last tests check the error texts and that the other
 * functions that open files also turn away anything that is not a regular file.
 */
#include "audio/open_source.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "audio/mp4_boxes.h"
#include "audio/scan.h"

#include "support/media_fixtures.h"
#include "support/mp4_box_builder.h"
#include "support/read_source.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace sonivera {
namespace {

using namespace testing;  // fixtures and box builders

// Throws instead of returning an error, so a file that should open but does not fails the test
// with the error's own text.
std::unique_ptr<AudioSource> open_ok(const std::filesystem::path& path, std::shared_ptr<const Mp3Index> mp3 = {}) {
  auto source = open_source(path, std::move(mp3));
  if (!source) throw std::runtime_error(source.error().text());
  return std::move(*source);
}

TEST(OpenSource, AVideoWithoutSoundReadsAsSilenceOfItsLength) {
  TempDir dir;
  // 2 seconds at 48 kHz make the 96000 frames expected below.
  video(dir / "v.mp4", 2.0, false);
  struct Case {
    std::string name;
    uint64_t frames;
  };
  // Durations from synthetic movie headers: 1/7 s is 6857.14 frames, and
  // 1/96000 s is half a frame, which rounds away from zero.
  write_text(dir / "seventh.mov", ftyp() + box("moov", mvhd(0, 7, 1) + trak("vide")));
  write_text(dir / "half.mov", ftyp() + box("moov", mvhd(0, 96000, 1) + trak("vide")));
  for (const Case& c : {Case{"v.mp4", 96000}, Case{"seventh.mov", 6857}, Case{"half.mov", 1}}) {
    auto source = open_ok(dir / c.name);
    EXPECT_EQ(source->channels(), 1) << c.name;
    EXPECT_EQ(source->sample_rate(), 48000u) << c.name;
    // The source is mono, so the number of samples is the number of frames.
    const auto samples = read_rest(*source);
    EXPECT_EQ(samples.size(), c.frames) << c.name;
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; })) << c.name;
  }
}

TEST(OpenSource, ChoosesTheDecoderOtherwise) {
  TempDir dir;
  const auto pcm = tone_pcm16(30000, 1, 22050);
  write_wav16(dir / "a.wav", pcm, 1, 22050);
  video(dir / "v.mp4", 1.5, true);
  lame_mp3(dir / "a.mp3", {"-V", "4"}, 1.0);

  auto wav = open_ok(dir / "a.wav");
  EXPECT_EQ(wav->channels(), 1);
  EXPECT_EQ(wav->sample_rate(), 22050u);
  const auto samples = read_rest(*wav);
  ASSERT_EQ(samples.size(), pcm.size());
  // 16-bit samples are scaled by 1/32768, which a float holds exactly, so the comparison needs no
  // tolerance.
  EXPECT_EQ(samples[1234], pcm[1234] / 32768.0f);

  auto sound = open_ok(dir / "v.mp4");
  EXPECT_EQ(sound->channels(), 2);
  EXPECT_EQ(sound->sample_rate(), 44100u);

  // Without its index an MP3 goes through the container decoder, with the
  // same frames.
  auto index = build_mp3_index(dir / "a.mp3");
  ASSERT_TRUE(index.ok());
  const auto plain = read_rest(*open_ok(dir / "a.mp3"));
  const auto indexed = read_rest(*open_ok(dir / "a.mp3", std::make_shared<const Mp3Index>(*index)));
  // An MPEG-1 Layer III frame holds 1152 samples per channel, and the file is stereo.
  EXPECT_EQ(plain.size(), index->offsets.size() * 1152 * 2);
  EXPECT_EQ(first_mismatch(plain, 0, indexed), -1);
}

TEST(OpenSource, AMissingFileIsReportedWithItsPath) {
  TempDir dir;
  auto source = open_source(dir / "gone.wav");
  ASSERT_FALSE(source.ok());
  // The path comes first, then the system's text and number for ENOENT.
  EXPECT_EQ(source.error().text(), "opening " + (dir / "gone.wav").string() + ": No such file or directory (os error 2)");
}

TEST(OpenSource, AFifoOrDeviceIsRefusedAtOnceByEveryReader) {
  // Each of these used to block in open() on a FIFO without a writer.
  TempDir dir;
  for (const char* name : {"x.wav", "x.mp3", "x.m4a"}) {
    const auto fifo = dir / name;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string expected = fifo.string() + " is not a regular file";
    SCOPED_TRACE(name);
    auto source = open_source(fifo);
    ASSERT_FALSE(source.ok());
    EXPECT_EQ(source.error().text(), expected);
    auto scan = scan_file(fifo, nullptr);
    ASSERT_FALSE(scan.ok());
    EXPECT_EQ(scan.error().text(), expected);
    auto index = build_mp3_index(fifo);
    ASSERT_FALSE(index.ok());
    EXPECT_EQ(index.error().text(), expected);
    // The MP4 probes return an optional, so a refusal shows as no value and carries no message.
    EXPECT_FALSE(find_moov(fifo).has_value());
    EXPECT_FALSE(silent_video_duration(fifo).has_value());
    EXPECT_FALSE(mp4_sound_start_offset(fifo).has_value());
  }
  const auto device = dir / "zero.wav";
  // The link has a harmless name, and its target is an endless device: the check must follow the
  // link, while the message names the path that was asked for.
  std::filesystem::create_symlink("/dev/zero", device);
  auto file = open_file(device);
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().text(), device.string() + " is not a regular file");
}

}  // namespace
}  // namespace sonivera
