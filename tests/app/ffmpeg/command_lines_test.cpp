/*
 * Checks the ffmpeg command lines that export_clip and write_cleaned_video build, first word for
 * word and then by running them. With a fake ffmpeg, clip_args and cleaned_args call a builder and
 * hand back the arguments the fake recorded, so the tests compare plain strings without any
 * encoding. With the real ffmpeg, short videos are cut or joined and the result is probed for
 * length and streams, and for tags where a clip is exported. Either setup works in a temporary
 * folder of its own.
 */
#include "app/ffmpeg/command_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_source.h"
#include "audio/mp4_boxes.h"
#include "support/ffmpeg_tools.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace sonivera {
namespace {

using testing::FakeFfmpeg;
using testing::TempDir;
using Args = std::vector<std::string>;

const CancelCheck kNever = [] { return false; };
const ProgressFn kIgnore = [](float) {};

// The value after `option`, if the arguments hold it.
std::optional<std::string> value_of(const Args& args, const std::string& option) {
  // Finds the first match, so the later values of a repeated option such as -map or -metadata are
  // out of reach. An option at the very end has no value and gives nullopt, as a missing one does.
  auto it = std::find(args.begin(), args.end(), option);
  if (it == args.end() || it + 1 == args.end()) return std::nullopt;
  return *(it + 1);
}

bool holds(const Args& args, const std::string& arg) { return std::find(args.begin(), args.end(), arg) != args.end(); }

// A fake that writes its output, and the videos it is handed (the builders
// read whether the source has sound; the fake never reads them).
struct FakeSetup {
  // Members are built in the order of their declaration, so dir has to stay first: the others take
  // their paths from it. The default script writes a few bytes to $part, without which moving the
  // finished file into place would fail.
  explicit FakeSetup(const std::string& script = "printf clip > \"$part\"") : fake(dir.path(), script) {}
  TempDir dir;
  FakeFfmpeg fake;
  std::filesystem::path with_sound = dir / "missing.mp4";  // unreadable boxes count as sound
  // This one has to exist, since the builder reads from it that there is no sound. Its half second
  // need not cover the exported range: one test cuts from 1 s to 2 s and the fake does not notice.
  std::filesystem::path silent = testing::video(dir / "silent.mp4", 0.5, false);
};

// Track 3 of 12; the path is set where it is exported.
ExportTrack track(uint64_t start, uint64_t end, double gain_db = 0) {
  // start and end count frames, not seconds, so they depend on the rate passed along with them:
  // 48'000 is 1 s at 48 kHz but about 1.088 s at 44.1 kHz.
  return {.path = {}, .title = "Intro", .album = "Live", .number = 3, .total = 12, .start = start, .end = end,
          .gain_db = gain_db, .replay_gain = std::nullopt};
}

Args clip_args(FakeSetup& setup, const std::filesystem::path& source, double offset, uint32_t rate,
               ExportTrack t, DenoiseLevel denoise = DenoiseLevel::Off) {
  t.path = setup.dir / "out" / "clip.mp4";
  auto status = export_clip(setup.fake.path(), source, offset, rate, t, denoise, 23, kNever, kIgnore);
  // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and this function
  // has to return Args.
  EXPECT_TRUE(status) << (status ? "" : status.error().text());
  return setup.fake.args();
}

TEST(ExportClip, BuildsTheWholeCommandLine) {
  FakeSetup setup;
  const std::string part = (setup.dir / "out" / "clip.mp4.part").string();
  // 1:00.0 to 1:30.0 at 48 kHz, the sound starting 0.021333 s into the video.
  EXPECT_EQ(clip_args(setup, setup.with_sound, 0.021333, 48000, track(2'880'000, 4'320'000, -3.456), DenoiseLevel::Medium),
            (Args{"-hide_banner", "-nostdin", "-y", "-loglevel", "error", "-ss", "59.978667", "-i",
                  setup.with_sound.string(), "-t", "30.000000", "-map", "0:v:0", "-map", "0:a:0", "-map_metadata", "-1",
                  "-sn", "-dn", "-c:v", "libx264", "-preset", "medium", "-crf", "23", "-pix_fmt", "yuv420p", "-c:a",
                  "aac", "-b:a", "192k", "-movflags", "+faststart", "-af", "afftdn=nr=14:tn=1,volume=-3.46dB",
                  "-metadata", "title=Intro", "-metadata", "album=Live", "-metadata", "track=3/12", "-progress",
                  "pipe:1", "-nostats", "-f", "mp4", part}));
  // Without sound: no sound stream, options or filters, however strong.
  EXPECT_EQ(clip_args(setup, setup.silent, 0, 48000, track(48'000, 96'000, 6), DenoiseLevel::Strong),
            (Args{"-hide_banner", "-nostdin", "-y", "-loglevel", "error", "-ss", "1.000000", "-i",
                  setup.silent.string(), "-t", "1.000000", "-map", "0:v:0", "-map_metadata", "-1", "-sn", "-dn",
                  "-c:v", "libx264", "-preset", "medium", "-crf", "23", "-pix_fmt", "yuv420p", "-movflags",
                  "+faststart", "-metadata", "title=Intro", "-metadata", "album=Live", "-metadata", "track=3/12",
                  "-progress", "pipe:1", "-nostats", "-f", "mp4", part}));
}

TEST(ExportClip, SoundFiltersFollowDenoiseAndGain) {
  struct Case {
    DenoiseLevel denoise;
    double gain_db;
    std::optional<std::string> want;  // the "-af" value, none when absent
  };
  // The gain has to be beyond 0.005 dB either way to count: 0.005 and -0.005 add no filter, while
  // 0.0051 does and is printed as 0.01. Two decimals are kept, so -3.456 becomes -3.46. Where both
  // filters apply, denoising comes before the volume.
  const Case cases[] = {
      {DenoiseLevel::Off, 0.004, std::nullopt},
      {DenoiseLevel::Off, 0.005, std::nullopt},
      {DenoiseLevel::Off, -0.005, std::nullopt},
      {DenoiseLevel::Off, 0.0051, "volume=0.01dB"},
      {DenoiseLevel::Off, -12.0, "volume=-12.00dB"},
      {DenoiseLevel::Light, 0, "afftdn=nr=8:tn=1"},
      {DenoiseLevel::Medium, -3.456, "afftdn=nr=14:tn=1,volume=-3.46dB"},
      {DenoiseLevel::Strong, 2.5, "afftdn=nr=20:tn=1,volume=2.50dB"},
  };
  FakeSetup setup;
  for (const auto& c : cases) {
    const Args args = clip_args(setup, setup.with_sound, 0, 44100, track(0, 44100, c.gain_db), c.denoise);
    EXPECT_EQ(value_of(args, "-af"), c.want) << c.gain_db;
    // value_of also gives nullopt for an -af that stands last without a value, so its absence is
    // checked separately.
    EXPECT_EQ(holds(args, "-af"), c.want.has_value()) << c.gain_db;
  }
}

TEST(ExportClip, TimesAreOnTheVideosTimeline) {
  struct Case {
    uint64_t start, end;
    uint32_t rate;
    double offset;
    const char* ss;
    const char* t;
  };
  // Start and end become seconds, less the offset, and the start is then held at 0. In the second
  // case 0 s turns into -0.5 and is raised to 0, while 10 s turns into 9.5, which leaves 9.5 s.
  // One frame at 44.1 kHz lasts 1/44'100 s, printed as 0.000023. An empty range is passed on with
  // duration 0.
  const Case cases[] = {
      {2'880'000, 4'320'000, 48000, 0.021333, "59.978667", "30.000000"},
      // Sound before the video's start is at 0; the duration loses the offset.
      {0, 441'000, 44100, 0.5, "0.000000", "9.500000"},
      {0, 0, 44100, 0, "0.000000", "0.000000"},
      {3'675, 3'676, 44100, 0, "0.083333", "0.000023"},
  };
  FakeSetup setup;
  for (const auto& c : cases) {
    const Args args = clip_args(setup, setup.with_sound, c.offset, c.rate, track(c.start, c.end));
    EXPECT_EQ(value_of(args, "-ss"), c.ss) << c.start;
    EXPECT_EQ(value_of(args, "-t"), c.t) << c.start;
  }
  ExportTrack single = track(0, 44100);
  single.number = 1;
  single.total = 1;
  EXPECT_TRUE(holds(clip_args(setup, setup.with_sound, 0, 44100, single), "track=1/1"));
}

Args cleaned_args(FakeSetup& setup, const std::filesystem::path& source, uint32_t rate,
                  const std::vector<FrameRange>& keep, std::vector<float>* progress = nullptr) {
  const ProgressFn report = [&](float f) {
    if (progress) progress->push_back(f);
  };
  auto status = write_cleaned_video(setup.fake.path(), source, 0, rate, keep, setup.dir / "clean.mp4", 20, report);
  EXPECT_TRUE(status) << (status ? "" : status.error().text());
  return setup.fake.args();
}

// Splitting gives each kept part its own copy of the streams, as a filter output can feed just one
// input. setpts and asetpts let each part start again at 0; otherwise the second would still carry
// times from 12.5 s on. concat takes its inputs part by part, picture before sound, hence
// [v0][a0][v1][a1].
TEST(WriteCleanedVideo, JoinsTheKeptPartsInOneFilterGraph) {
  FakeSetup setup("printf 'out_time_us=8750000\\n'; printf clip > \"$part\"");
  // 0–10 s and 12.5–20 s: 17.5 s in all, so 8.75 s of output is half.
  std::vector<float> progress;
  EXPECT_EQ(cleaned_args(setup, setup.with_sound, 44100, {{0, 441'000}, {551'250, 882'000}}, &progress),
            (Args{"-hide_banner", "-nostdin", "-y", "-loglevel", "error", "-i", setup.with_sound.string(),
                  "-filter_complex",
                  "[0:v:0]split=2[sv0][sv1];[0:a:0]asplit=2[sa0][sa1];"
                  "[sv0]trim=start=0.000000:end=10.000000,setpts=PTS-STARTPTS[v0];"
                  "[sa0]atrim=start=0.000000:end=10.000000,asetpts=PTS-STARTPTS[a0];"
                  "[sv1]trim=start=12.500000:end=20.000000,setpts=PTS-STARTPTS[v1];"
                  "[sa1]atrim=start=12.500000:end=20.000000,asetpts=PTS-STARTPTS[a1];"
                  "[v0][a0][v1][a1]concat=n=2:v=1:a=1[v][a]",
                  "-map", "[v]", "-map", "[a]", "-map_metadata", "-1", "-c:v", "libx264", "-preset", "medium", "-crf",
                  "20", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", "-progress",
                  "pipe:1", "-nostats", "-f", "mp4", (setup.dir / "clean.mp4.part").string()}));
  EXPECT_EQ(progress, (std::vector<float>{0.5f}));
}

TEST(WriteCleanedVideo, GraphsWithoutSoundOrWithoutParts) {
  FakeSetup setup;
  // 48'000 to 96'000 at 48 kHz is second 1 to second 2. A single part still goes through split=1
  // and concat=n=1, with no special case for it.
  const Args silent = cleaned_args(setup, setup.silent, 48000, {{48'000, 96'000}});
  EXPECT_EQ(value_of(silent, "-filter_complex"),
            "[0:v:0]split=1[sv0];[sv0]trim=start=1.000000:end=2.000000,setpts=PTS-STARTPTS[v0];"
            "[v0]concat=n=1:v=1:a=0[v]");
  // value_of would show just the first -map; the count proves that no second one asks for a sound
  // output the graph lacks.
  EXPECT_EQ(std::count(silent.begin(), silent.end(), "-map"), 1);
  EXPECT_FALSE(holds(silent, "-c:a"));
  // Nothing kept: the graph is left for ffmpeg to refuse.
  EXPECT_EQ(value_of(cleaned_args(setup, setup.with_sound, 48000, {}), "-filter_complex"),
            "[0:v:0]split=0;[0:a:0]asplit=0;concat=n=0:v=1:a=1[v][a]");
}

// The real ffmpeg, from a tools folder as the application finds it.
struct RealSetup {
  TempDir dir;
  std::filesystem::path ffmpeg = testing::link_real_ffmpeg(dir.path());
};

double probed_duration(const std::filesystem::path& file) {
  // stod throws when the probe gives no number, such as N/A, and the test then fails.
  return std::stod(testing::probe(file, "format=duration").at("duration"));
}

TEST(ExportClip, CutsATaggedClipWithTheRealFfmpeg) {
  RealSetup setup;
  const auto source = testing::video(setup.dir / "concert.mp4", 12, true);
  const double offset = mp4_sound_start_offset(source).value_or(0);
  ExportTrack t = track(110'250, 330'750, -3);  // 2.5 s to 7.5 s at 44.1 kHz
  t.title = "Überschrift: a title";
  t.path = setup.dir / "concert" / "03 - clip.mp4";
  std::vector<float> progress;
  auto status = export_clip(setup.ffmpeg, source, offset, 44100, t, DenoiseLevel::Light, 23, kNever,
                            [&](float f) { progress.push_back(f); });
  ASSERT_TRUE(status) << status.error().text();
  // Cuts fall on whole video frames and sound packets, so the length may miss 5 s slightly.
  EXPECT_NEAR(probed_duration(t.path), 5.0, 0.1);
  const auto tags = testing::probe(t.path, "format_tags=title,album,track");
  EXPECT_EQ(tags.at("TAG:title"), "Überschrift: a title");
  EXPECT_EQ(tags.at("TAG:album"), "Live");
  EXPECT_EQ(tags.at("TAG:track"), "3/12");
  EXPECT_EQ(testing::stream_types(t.path), (Args{"video", "audio"}));
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_FALSE(std::filesystem::exists(setup.dir / "concert" / "03 - clip.mp4.part"));
}

TEST(WriteCleanedVideo, JoinsThePartsWithTheRealFfmpeg) {
  struct Case {
    bool sound;
    uint32_t rate;  // the rate the analysis gives: 48 kHz for a video without sound
    std::vector<FrameRange> keep;
    double want_secs;
    Args want_streams;
  };
  // The wanted length is the sum of end minus start, divided by the rate: 96'000 + 72'000 +
  // 144'000 = 312'000 frames are 6.5 s at 48 kHz, and 88'200 + 132'300 = 220'500 frames are 5 s at
  // 44.1 kHz.
  const Case cases[] = {
      {false, SilentSource::kRate, {{48'000, 144'000}, {240'000, 312'000}, {384'000, 528'000}}, 6.5, {"video"}},
      {true, 44100, {{0, 88'200}, {220'500, 352'800}}, 5.0, {"video", "audio"}},
  };
  for (const auto& c : cases) {
    // Made anew for each case, since both use the same file names.
    RealSetup setup;
    const auto source = testing::video(setup.dir / "take.mp4", 12, c.sound);
    const auto output = setup.dir / "take (cleaned).mp4";
    const double offset = mp4_sound_start_offset(source).value_or(0);
    auto status = write_cleaned_video(setup.ffmpeg, source, offset, c.rate, c.keep, output, 23, kIgnore);
    ASSERT_TRUE(status) << status.error().text();
    EXPECT_NEAR(probed_duration(output), c.want_secs, 0.1) << c.sound;
    EXPECT_EQ(testing::stream_types(output), c.want_streams) << c.sound;
  }
}

TEST(WriteCleanedVideo, NothingKeptIsFfmpegsOwnFailure) {
  RealSetup setup;
  const auto source = testing::video(setup.dir / "take.mp4", 1, false);
  auto status = write_cleaned_video(setup.ffmpeg, source, 0, 48000, {}, setup.dir / "clean.mp4", 23, kIgnore);
  ASSERT_FALSE(status);
  // rfind from position 0 tests for a prefix, which leaves the exit code itself open.
  EXPECT_EQ(status.error().text().rfind("ffmpeg failed (exit code: ", 0), 0u) << status.error().text();
  EXPECT_FALSE(std::filesystem::exists(setup.dir / "clean.mp4"));
  EXPECT_FALSE(std::filesystem::exists(setup.dir / "clean.mp4.part"));
}

}  // namespace
}  // namespace sonivera
