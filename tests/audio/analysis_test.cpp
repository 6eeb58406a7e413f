#include "audio/analysis.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "audio/analysis_cache.h"
#include "audio/loudness.h"
#include "audio/mp3_index.h"
#include "support/cache_env.h"
#include "support/failing_disk.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "support/white_noise.h"

namespace sonivera {
namespace {

using testing::TempDir;

// Noise whose loudness changes every 0.3 s, with a silent stretch: every
// bucket, level and block differs from its neighbours, so a segment placed
// a frame off, or a block measured twice, shows.
std::filesystem::path varied_wav(const std::filesystem::path& path, double seconds, uint16_t channels, uint32_t rate) {
  const auto frames = static_cast<uint64_t>(std::llround(seconds * rate));
  std::vector<int16_t> pcm(frames * channels);
  const uint64_t step = rate * 3 / 10;
  for (uint64_t i = 0; i < frames; ++i) {
    float amp = 0.05f + 0.1f * static_cast<float>((i / step) % 5);
    if (i >= rate && i < rate * 3 / 2) amp = 0;
    for (uint16_t c = 0; c < channels; ++c) {
      pcm[i * channels + c] = static_cast<int16_t>(std::lround(testing::noise_sample(i, c, amp) * 32767.0f));
    }
  }
  testing::write_wav16(path, pcm, channels, rate);
  return path;
}

std::filesystem::path lame(const std::filesystem::path& wav, const std::filesystem::path& out,
                           std::vector<std::string> mode) {
  std::vector<std::string> args = {"lame", "--quiet"};
  args.insert(args.end(), mode.begin(), mode.end());
  args.push_back(wav.string());
  args.push_back(out.string());
  testing::run_tool(args);
  return out;
}

std::filesystem::path varied_mp3(const std::filesystem::path& out, double seconds, uint16_t channels, uint32_t rate,
                                 std::vector<std::string> mode) {
  auto wav = varied_wav(out.parent_path() / (out.stem().string() + ".source.wav"), seconds, channels, rate);
  return lame(wav, out, std::move(mode));
}

// The MP3's first `frames` indexed frames, cut at the next frame's start.
std::filesystem::path first_frames(const std::filesystem::path& mp3, size_t frames) {
  auto index = build_mp3_index(mp3);
  if (!index) throw std::runtime_error(index.error().text());
  std::string bytes = testing::read_text(mp3);
  bytes.resize(index->offsets.at(frames));
  testing::write_text(mp3, bytes);
  return mp3;
}

// Frames whose side information claims more big values than a granule
// holds: the decoder rejects them, and the index source puts silence there.
std::filesystem::path damage_frames(const std::filesystem::path& mp3, std::vector<size_t> frames) {
  auto index = build_mp3_index(mp3);
  if (!index) throw std::runtime_error(index.error().text());
  std::string bytes = testing::read_text(mp3);
  for (size_t k : frames) {
    bytes[index->offsets[k] + 4 + 4] = '\xFF';
    bytes[index->offsets[k] + 4 + 5] = '\xFF';
  }
  testing::write_text(mp3, bytes);
  return mp3;
}

// Where two encodings part, for a failure message that a person can read.
std::string first_difference(const std::string& a, const std::string& b) {
  if (a == b) return "equal";
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return "they differ from byte " + std::to_string(i) + " of " + std::to_string(a.size()) + " and " +
         std::to_string(b.size());
}

TEST(SegmentLength, EveryBoundaryStartsAnMp3FrameABucketAndABlock) {
  struct Case {
    uint32_t rate;
    uint64_t granule;
    uint64_t wanted;
    uint64_t length;
  };
  const Case cases[] = {
      {44100, 1152, 1, 564480},       // 12.8 s: 490 MP3 frames, 2205 buckets, 128 blocks
      {44100, 1152, 529200, 564480},  // the default wish, 12 s
      {48000, 1152, 1, 57600},        // 1.2 s
      {48000, 1152, 576000, 576000},  // 12 s, ten of those
      {48000, 1, 50000, 57600},       // PCM: buckets and blocks only, 19200 frames each step
      {22050, 576, 1, 564480},        // MPEG-2: the 50 ms levels (1102 frames) straddle
      {11025, 576, 1, 1269504},       // a loudness block of 1102 frames
      {44111, 1152, 1, 0},            // blocks of 4411 frames: no short common multiple
  };
  for (const Case& c : cases) {
    EXPECT_EQ(segment_length(c.rate, c.granule, c.wanted), c.length) << c.rate << " Hz, " << c.wanted;
  }
}

TEST(AnalyzeRecording, SegmentsGiveTheSequentialScanAndLoudnessMapByteForByte) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<std::filesystem::path(const std::filesystem::path&)> make;
    uint64_t segment_frames;  // rounded up to the recording's segment length
  };
  const Case cases[] = {
      {"CBR MP3, 44.1 kHz stereo, 3 segments",
       [](const auto& d) { return varied_mp3(d / "cbr.mp3", 28.0, 2, 44100, {"--cbr", "-b", "128"}); }, 1},
      {"VBR MP3, 48 kHz stereo", [](const auto& d) { return varied_mp3(d / "vbr.mp3", 5.0, 2, 48000, {"-V2"}); }, 1},
      {"MP3 ending on a segment boundary",
       [](const auto& d) {
         return first_frames(varied_mp3(d / "exact.mp3", 5.0, 2, 48000, {"--cbr", "-b", "160"}), 3 * 57600 / 1152);
       },
       1},
      {"MP3 with damaged frames on both sides of a boundary",
       [](const auto& d) {
         return damage_frames(varied_mp3(d / "damaged.mp3", 5.0, 2, 48000, {"--cbr", "-b", "160"}), {49, 50, 99});
       },
       1},
      {"MPEG-2 mono, 22.05 kHz, levels straddling the boundaries",
       [](const auto& d) { return varied_mp3(d / "mpeg2.mp3", 55.0, 1, 22050, {"--cbr", "-b", "64"}); }, 1},
      {"PCM WAV, 6 channels, ending on a segment boundary",
       [](const auto& d) { return varied_wav(d / "six.wav", 4 * 57600 / 48000.0, 6, 48000); }, 48000},
      {"PCM WAV, mono 16 kHz", [](const auto& d) { return varied_wav(d / "mono.wav", 5.5, 1, 16000); }, 16000},
      {"PCM WAV whose data chunk claims more than the file holds",
       [](const auto& d) {
         auto wav = varied_wav(d / "cut.wav", 5.0, 2, 48000);
         std::string bytes = testing::read_text(wav);
         bytes.resize(44 + 4 * 177777);
         testing::write_text(wav, bytes);
         return wav;
       },
       48000},
      {"FLAC, stereo 48 kHz",
       [](const auto& d) {
         return testing::ffmpeg({"-i", varied_wav(d / "flac.wav", 6.3, 2, 48000).string(), "-c:a", "flac"},
                                d / "take.flac");
       },
       48000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = c.make(dir.path());
    auto scan = scan_file(path, nullptr);
    ASSERT_TRUE(scan.ok()) << scan.error().text();
    auto map = analyze_loudness(path, *scan, nullptr);
    ASSERT_TRUE(map.ok()) << map.error().text();

    auto fused = analyze_recording(path, nullptr, {}, {.threads = 3, .segment_frames = c.segment_frames});
    ASSERT_TRUE(fused.ok()) << fused.error().text();
    EXPECT_GT(fused->segments, 1u) << "cut into segments";
    EXPECT_FALSE(fused->scan.ended_early);
    const std::string scans[] = {encode_scan(fused->scan), encode_scan(*scan)};
    EXPECT_TRUE(scans[0] == scans[1]) << "scans: " << first_difference(scans[0], scans[1]);
    ASSERT_TRUE(fused->loudness.has_value());
    const std::string maps[] = {encode_loudness_map(*fused->loudness), encode_loudness_map(*map)};
    EXPECT_TRUE(maps[0] == maps[1]) << "loudness maps: " << first_difference(maps[0], maps[1]);
  }
}

TEST(AnalyzeRecording, WhatSeeksInexactlyOrIsShortIsOnePass) {
  TempDir dir;
  const auto m4a = testing::ffmpeg({"-i", varied_wav(dir / "m.wav", 4.0, 2, 48000).string(), "-c:a", "aac"},
                                   dir / "take.m4a");
  const auto short_wav = varied_wav(dir / "short.wav", 1.0, 2, 48000);
  for (const auto& path : {m4a, short_wav}) {
    SCOPED_TRACE(path.filename().string());
    auto scan = scan_file(path, nullptr);
    ASSERT_TRUE(scan.ok()) << scan.error().text();
    auto map = analyze_loudness(path, *scan, nullptr);
    ASSERT_TRUE(map.ok()) << map.error().text();
    auto fused = analyze_recording(path, nullptr, {}, {.threads = 3, .segment_frames = 48000});
    ASSERT_TRUE(fused.ok()) << fused.error().text();
    EXPECT_EQ(fused->segments, 1u);
    EXPECT_TRUE(fused->scan == *scan);
    ASSERT_TRUE(fused->loudness.has_value());
    EXPECT_EQ(*fused->loudness, *map);
  }
}

// A streamed WAV's data chunk claims all the 4 GiB it could hold; the plan
// must follow the file, not the claim.
TEST(AnalyzeRecording, AClaimedLengthPlansNoMoreSegmentsThanTheFileHolds) {
  TempDir dir;
  const auto wav = varied_wav(dir / "streamed.wav", 3.0, 2, 48000);
  std::string bytes = testing::read_text(wav);
  bytes.replace(40, 4, "\xF0\xFF\xFF\xFF");
  testing::write_text(wav, bytes);
  auto scan = scan_file(wav, nullptr);
  ASSERT_TRUE(scan.ok()) << scan.error().text();
  auto fused = analyze_recording(wav, nullptr, {}, {.threads = 3, .segment_frames = 48000});
  ASSERT_TRUE(fused.ok()) << fused.error().text();
  EXPECT_LE(fused->segments, bytes.size() / 1024);
  EXPECT_TRUE(fused->scan == *scan);
}

// The threads of this process.
size_t own_threads() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(AnalyzeRecording, ACancelledPassEndsWithAllItsWorkersAndCachesNothing) {
  TempDir dir;
  testing::CacheEnv env(dir / "cache");
  const auto wav = varied_wav(dir / "take.wav", 30.0, 2, 48000);
  const AnalysisOptions options = {.threads = 4, .segment_frames = 48000};
  // A whole pass first, so that a thread a runtime starts once, at the
  // process's first new thread (ThreadSanitizer's), is not counted as a worker.
  ASSERT_TRUE(analyze_recording(wav, nullptr, {}, options).ok());
  const size_t threads_before = own_threads();
  // Stops at the first report after the start: some segments are decoded,
  // others are being decoded, most are still to come.
  bool stop = false;
  auto progress = [&](float p) { stop = stop || p > kScanProgressStart; };
  auto cancel = [&] { return stop; };
  auto fused = analyze_recording(wav, progress, cancel, options);
  ASSERT_FALSE(fused.ok());
  EXPECT_TRUE(fused.error().is_cancelled()) << fused.error().text();
  EXPECT_LE(own_threads(), threads_before) << "a worker outlived its pass";

  stop = false;
  auto scan = scan_cached(wav, progress, cancel);
  ASSERT_FALSE(scan.ok());
  EXPECT_EQ(scan.error().text(), "cancelled");
  EXPECT_FALSE(std::filesystem::exists(*cache_file_path(wav, kScanCacheExtension)));
  EXPECT_FALSE(std::filesystem::exists(*cache_file_path(wav, kLoudnessCacheExtension)));
}

TEST(AnalyzeRecording, AReadErrorInAnySegmentFailsThePassWithThePath) {
  // A child process on a failing disk: reads of the recording fail with EIO
  // from a third of it on, which only later segments reach.
  TempDir dir;
  const auto wav = varied_wav(dir / "take.wav", 8.0, 2, 48000);
  const auto third = std::filesystem::file_size(wav) / 3;
  auto out = testing::probe_on_failing_disk(wav, third, {"48000"});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, "error: reading " + wav.string() + ": Input/output error (os error 5)\n");
}

}  // namespace
}  // namespace sonivera
