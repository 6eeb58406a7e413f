#include "audio/matroska_layout.h"

#include <gtest/gtest.h>

#include "support/media_fixtures.h"
#include "support/read_source.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace sonivera {
namespace {

using testing::decode_whole;
using testing::TempDir;

// The check refuses only what no writer makes: the same sound in every
// layout ffmpeg writes (live clusters of unknown length, an index reserved
// at the front, an attachment, a video track beside it) decodes to exactly
// the samples of the file it came from, and a file cut short in a cluster
// still gives the sound before the cut.
TEST(MatroskaLayout, EveryLayoutFfmpegWritesDecodesToTheSameSamples) {
  TempDir dir;
  const auto wav = testing::tone_wav(dir / "tone.wav", 3.0);
  const auto vorbis = testing::ffmpeg({"-i", wav.string(), "-c:a", "libvorbis"}, dir / "tone.ogg");
  const auto cover = testing::ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=16x16", "-frames:v", "1"}, dir / "cover.png");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::filesystem::path same_as;
  };
  const Case cases[] = {
      {"flac.mkv", {"-i", wav.string(), "-c:a", "flac"}, wav},
      {"live.mkv", {"-i", wav.string(), "-c:a", "flac", "-live", "1"}, wav},
      {"index at the front.mkv", {"-i", wav.string(), "-c:a", "flac", "-reserve_index_space", "4096"}, wav},
      {"attachment.mkv",
       {"-i", wav.string(), "-attach", cover.string(), "-metadata:s:t", "mimetype=image/png", "-c:a", "flac"}, wav},
      {"beside a video.mkv",
       {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=3", "-i", wav.string(), "-map", "0:v", "-map", "1:a",
        "-c:v", "mpeg4", "-c:a", "flac"},
       wav},
      {"vorbis.webm", {"-i", vorbis.string(), "-c", "copy"}, vorbis},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto samples = testing::check_then_decode(testing::ffmpeg(c.args, dir / c.name), check_matroska_layout);
    const auto expected = decode_whole(c.same_as);
    EXPECT_EQ(samples.size(), expected.size());
    EXPECT_EQ(testing::first_mismatch(expected, 0, samples), -1);
  }

  const auto before_cut = testing::decode_cut_short(dir / "flac.mkv", dir / "cut.mkv");
  const auto whole = decode_whole(wav);
  EXPECT_GT(before_cut.size(), whole.size() / 2);
  EXPECT_EQ(testing::first_mismatch(whole, 0, before_cut), -1);
}

}  // namespace
}  // namespace sonivera
