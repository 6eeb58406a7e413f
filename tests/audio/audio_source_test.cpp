#include <gtest/gtest.h>

#include "audio/audio_source.h"

namespace sonivera {
namespace {

// Frames per read until the end, which must then repeat.
std::vector<size_t> chunk_frames(AudioSource& s, std::vector<float>* all = nullptr) {
  std::vector<size_t> sizes;
  std::vector<float> buf;
  while (true) {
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
  for (size_t i = 0; i < samples->size(); ++i) (*samples)[i] = static_cast<float>(i + 1);
  PreviewSource s(samples, 2, 48000, 44100);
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

}  // namespace
}  // namespace sonivera
