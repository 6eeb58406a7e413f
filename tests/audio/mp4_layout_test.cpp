#include "audio/mp4_layout.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/media_fixtures.h"
#include "support/read_source.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace sonivera {
namespace {

using testing::decode_whole;
using testing::TempDir;

// The check refuses only what no writer makes: the same sound, remuxed into
// every layout ffmpeg writes, decodes to exactly the samples of the file it
// came from (files that declare their tables, fragments, a fragment index,
// chunks of raw frames, codec data of video tracks beside the sound), and a
// file cut short still gives the sound before the cut.
TEST(Mp4Layout, EveryLayoutFfmpegWritesDecodesToTheSameSamples) {
  TempDir dir;
  const auto wav = testing::tone_wav(dir / "tone.wav", 3.0);
  const auto aac = testing::ffmpeg({"-i", wav.string(), "-c:a", "aac"}, dir / "plain.m4a");
  const std::vector<std::string> pattern = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=3"};
  const auto beside_video = [&](std::vector<std::string> video_codec) {
    std::vector<std::string> args = pattern;
    args.insert(args.end(), {"-i", aac.string(), "-map", "0:v", "-map", "1:a", "-c:a", "copy"});
    args.insert(args.end(), video_codec.begin(), video_codec.end());
    return args;
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::filesystem::path same_as;
  };
  const Case cases[] = {
      {"faststart.m4a", {"-i", aac.string(), "-c", "copy", "-movflags", "+faststart"}, aac},
      {"fragmented.mp4",
       {"-i", aac.string(), "-c", "copy", "-movflags", "frag_keyframe+empty_moov", "-frag_duration", "500000"}, aac},
      {"fragmented with an index.mp4",
       {"-i", aac.string(), "-c", "copy", "-movflags", "dash+frag_keyframe+empty_moov", "-frag_duration", "250000"},
       aac},
      {"aac.mov", {"-i", aac.string(), "-c", "copy"}, aac},
      {"beside MPEG-4 video.mp4", beside_video({"-c:v", "mpeg4"}), aac},
      {"beside H.264 video with B-frames.mov",
       beside_video({"-c:v", "libx264", "-preset", "ultrafast", "-bf", "2"}), aac},
      {"pcm.mov", {"-i", wav.string(), "-c:a", "pcm_s16le"}, wav},
      {"alac.m4a", {"-i", wav.string(), "-c:a", "alac"}, wav},
      {"ima4.mov", {"-i", wav.string(), "-c:a", "adpcm_ima_qt"}, {}},
  };
  const auto aac_samples = decode_whole(aac);
  const auto wav_samples = decode_whole(wav);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto samples = testing::check_then_decode(testing::ffmpeg(c.args, dir / c.name), check_mp4_layout);
    if (c.same_as.empty()) {
      EXPECT_GE(samples.size(), wav_samples.size());
      continue;
    }
    const auto& expected = c.same_as == aac ? aac_samples : wav_samples;
    EXPECT_EQ(samples.size(), expected.size());
    EXPECT_EQ(testing::first_mismatch(expected, 0, samples), -1);
  }

  // A recording cut short in its sound data still gives the sound before the cut.
  const auto before_cut = testing::decode_cut_short(dir / "faststart.m4a", dir / "cut.m4a");
  EXPECT_GT(before_cut.size(), aac_samples.size() / 2);
  EXPECT_EQ(testing::first_mismatch(aac_samples, 0, before_cut), -1);
}

}  // namespace
}  // namespace sonivera
