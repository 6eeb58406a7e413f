/*
 * Checks audio sources that hand out interleaved samples in chunks, and the long calls built on
 * such reading. The silent and preview sources are drained through chunk_frames, which also
 * confirms that the end repeats, while the range reader and the watching wrapper sit on a
 * synthetic source whose samples are known. The long calls get a cancel check that turns true
 * partway, so each one has to give up with work under way and leave the output directory empty.
 */
#include <gtest/gtest.h>

#include <functional>

#include "audio/analysis_cache.h"
#include "audio/audio_source.h"
#include "audio/denoise.h"
#include "audio/loudness.h"
#include "audio/track_export.h"
#include "audio/wav_file.h"
#include "support/cache_env.h"
#include "support/synthetic_source.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace sonivera {
namespace {

// Frames per read until the end, which must then repeat.
std::vector<size_t> chunk_frames(AudioSource& s, std::vector<float>* all = nullptr) {
  std::vector<size_t> sizes;
  std::vector<float> buf;
  while (true) {
    // The buffer is cleared before every read, so its size afterwards is this chunk alone, and it
    // is already empty when the loop ends.
    buf.clear();
    auto more = s.read(buf);
    EXPECT_TRUE(more.ok());
    if (!*more) break;
    sizes.push_back(buf.size() / s.channels());
    if (all) all->insert(all->end(), buf.begin(), buf.end());
  }
  EXPECT_FALSE(*s.read(buf));
  EXPECT_TRUE(buf.empty());
  return sizes;
}

// 10000 frames split into two full chunks of 4096 and a rest of 1808. A seek to 20000 succeeds but
// lands on the end, so nothing follows, and one to 9000 leaves 1000 frames.
TEST(SilentSource, DeliversItsLengthInChunksAndClampsSeeks) {
  SilentSource s(10000);
  EXPECT_EQ(s.channels(), 1);
  EXPECT_EQ(s.sample_rate(), 48000u);
  EXPECT_EQ(chunk_frames(s), (std::vector<size_t>{4096, 4096, 1808}));
  ASSERT_TRUE(s.seek(20000).ok());
  EXPECT_TRUE(chunk_frames(s).empty());
  ASSERT_TRUE(s.seek(9000).ok());
  EXPECT_EQ(chunk_frames(s), (std::vector<size_t>{1000}));
}

TEST(PreviewSource, SilenceBeforeTheExcerptThenItsSamples) {
  auto samples = std::make_shared<std::vector<float>>(96001);  // a trailing half frame is ignored
  // Samples count up from 1, so none of them can be mistaken for silence and the last whole frame
  // ends in 96000.
  for (size_t i = 0; i < samples->size(); ++i) (*samples)[i] = static_cast<float>(i + 1);
  PreviewSource s(samples, 2, 48000, 44100);
  // The excerpt begins at frame 48000, which leaves 8000 frames of silence from here. The second
  // chunk stops at 3904 because silence and excerpt never share a chunk at that border.
  ASSERT_TRUE(s.seek(40000).ok());
  std::vector<float> all;
  auto sizes = chunk_frames(s, &all);
  ASSERT_GE(sizes.size(), 2u);
  EXPECT_EQ(sizes[0], 4096u);
  EXPECT_EQ(sizes[1], 3904u);
  size_t total = 0;
  for (size_t n : sizes) total += n;
  EXPECT_EQ(total, 8000u + 48000u);
  EXPECT_EQ(all[8000 * 2 - 1], 0.0f);
  EXPECT_EQ(all[8000 * 2], 1.0f);  // the excerpt's first sample follows the silence
  EXPECT_EQ(all.back(), 96000.0f);
}

TEST(RangeReader, ReadsExactlyTheFramesAndSaysHowManyWereMissing) {
  testing::SyntheticSource source(2, 44100, 5000, testing::ramp(), 700);
  ASSERT_TRUE(source.seek(100).ok());
  // The range starts wherever the source stands, here frame 100. The source gives 700 frames per
  // read, so 2000 frames need a third chunk cut down to 600.
  RangeReader range(source, 2000);
  std::vector<float> all;
  while (true) {
    auto chunk = range.next();
    ASSERT_TRUE(chunk.ok());
    if (chunk->empty()) break;
    all.insert(all.end(), chunk->begin(), chunk->end());
  }
  EXPECT_EQ(all, source.samples(100, 2100));

  ASSERT_TRUE(source.seek(4000).ok());
  // Only 1000 of the 1500 frames exist after frame 4000. The 500 in the message counts frames, not
  // the 1000 interleaved values of this stereo source.
  RangeReader past_end(source, 1500);
  Result<std::span<const float>> chunk = std::span<const float>();
  do chunk = past_end.next();
  while (chunk.ok() && !chunk->empty());
  ASSERT_FALSE(chunk.ok());
  EXPECT_EQ(chunk.error().text(), "the recording ended 500 samples early");
}

// A cancel check that says stop from its `n`-th question on.
CancelCheck stop_at(int n, int& asked) {
  // The counter is held by reference and must outlive the returned check. With n = 2 the first
  // question gets false and the second gets true.
  return [n, &asked] { return ++asked >= n; };
}

TEST(LongCalls, StopWhenCancelledAndLeaveNoFileBehind) {
  testing::TempDir dir;
  testing::CacheEnv env(dir / "cache");
  const auto wav = testing::tone_wav(dir / "take.wav", 4.0);
  auto scan = scan_cached(wav, nullptr);
  ASSERT_TRUE(scan.ok());
  // Output goes to its own directory, so the recording and the cache beside it do not disturb the
  // emptiness check.
  const auto out = dir / "out";
  std::filesystem::create_directory(out);
  std::vector<ExportTrack> tracks(2);
  for (int i = 0; i < 2; ++i) {
    tracks[i].path = out / ("track " + std::to_string(i) + ".flac");
    tracks[i].start = i * 88200;
    tracks[i].end = (i + 1) * 88200;
  }
  const FrameRange kept[] = {{1000, 100000}, {120000, 170000}};
  using Call = std::function<Error(const CancelCheck&)>;
  // A call that runs to its end yields the text "finished", which then fails the cancelled check
  // with a readable reason.
  auto error_of = [](const Status& st) { return st.ok() ? Error("finished") : st.error(); };
  struct Case {
    const char* name;
    Call call;
  };
  const Case cases[] = {
      {"scan",
       [&](const CancelCheck& c) {
         auto r = scan_file(wav, nullptr, c);
         return r.ok() ? Error("finished") : r.error();
       }},
      {"loudness",
       [&](const CancelCheck& c) {
         auto r = analyze_loudness(wav, *scan, nullptr, c);
         return r.ok() ? Error("finished") : r.error();
       }},
      {"noise print",
       [&](const CancelCheck& c) {
         testing::SyntheticSource quiet(1, 44100, 100 * 2205, testing::sine(440, 44100, 0.001f));
         // A hundred equally quiet blocks provide ten to learn from, enough for a second question
         // to be asked.
         Loudness levels;
         levels.hop = 2205;
         levels.levels.assign(100, -60.0f);
         auto print = learn_noise_print(quiet, levels, nullptr, c);
         return print.ok() ? Error("finished") : print.error();
       }},
      {"conversion",
       [&](const CancelCheck& c) { return error_of(convert_to_wav(wav, out / "copy.wav", nullptr, c)); }},
      {"kept audio",
       [&](const CancelCheck& c) { return error_of(write_kept_wav(wav, nullptr, kept, out / "kept.wav", nullptr, c)); }},
      {"FLAC export inside a track",
       [&](const CancelCheck& c) {
         return error_of(export_track(wav, *scan, tracks, Profile::flac(), nullptr, std::nullopt, nullptr, nullptr, c));
       }},
      {"byte copy inside a track", [&](const CancelCheck& c) {
         auto copies = tracks;
         for (auto& t : copies) t.path.replace_extension("wav");
         return error_of(export_track(wav, *scan, copies, Profile::original(), nullptr, std::nullopt, nullptr,
                                      nullptr, c));
       }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Letting the first question pass means the call is stopped after it has started, not before.
    int asked = 0;
    // The print asks once per quiet block; the others once per chunk.
    const Error e = c.call(stop_at(2, asked));
    EXPECT_TRUE(e.is_cancelled()) << e.text();
    EXPECT_EQ(e.text(), "cancelled");
    EXPECT_GE(asked, 2);
    EXPECT_TRUE(std::filesystem::is_empty(out)) << "something was left behind";
  }
}

TEST(WatchedSource, ReportsTheShareReadAndStopsWhenCancelled) {
  testing::SyntheticSource inner(1, 48000, 10000, testing::ramp(), 1000);
  std::vector<float> reports;
  bool stop = false;
  WatchedSource watched(inner, 20000, [&](float f) { reports.push_back(f); }, [&] { return stop; });
  // Work done earlier counts towards the share: 10000 plus 1000 read, out of 20000, is 0.55, and
  // the next read makes it 0.6.
  watched.set_done(10000);
  std::vector<float> buffer;
  ASSERT_TRUE(*watched.read(buffer));
  ASSERT_TRUE(*watched.read(buffer));
  EXPECT_EQ(reports, (std::vector<float>{0.55f, 0.6f}));
  stop = true;
  auto r = watched.read(buffer);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is_cancelled());
}

}  // namespace
}  // namespace sonivera
