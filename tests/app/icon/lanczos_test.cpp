#include "app/icon/lanczos.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "support/picture_fixture.h"

namespace sonivera {
namespace {

using testing::TempDir;

RgbaImage filled(int width, int height, std::array<uint8_t, 4> colour) {
  RgbaImage image{width, height, {}};
  for (int i = 0; i < width * height; ++i) image.rgba.insert(image.rgba.end(), colour.begin(), colour.end());
  return image;
}

TEST(Lanczos, KeepsAnEvenColourEvenAtEverySize) {
  struct Case {
    int from_w, from_h, to_w, to_h;
  };
  const Case cases[] = {{1024, 1024, 64, 64}, {37, 23, 64, 64}, {5, 5, 1, 1}, {1, 1, 3, 3}, {300, 7, 64, 64}};
  for (const Case& c : cases) {
    const RgbaImage out = scale_lanczos3(filled(c.from_w, c.from_h, {200, 90, 17, 255}), c.to_w, c.to_h);
    ASSERT_EQ(out.width, c.to_w);
    ASSERT_EQ(out.height, c.to_h);
    EXPECT_EQ(out, filled(c.to_w, c.to_h, {200, 90, 17, 255})) << c.from_w << "x" << c.from_h << " to " << c.to_w;
  }
}

TEST(Lanczos, ShrinksAsFfmpegsLanczosFilterDoes) {
  TempDir dir;
  // Opaque, so both weigh every pixel alike.
  const RgbaImage pattern = testing::picture_pattern(256, 192, false);
  const auto raw = testing::write_raw(pattern, dir / "pattern.rgba");
  // Through planar RGB, so swscale filters the channels themselves and not a
  // YUV conversion of them.
  auto want =
      testing::ffmpeg_rgba(testing::raw_input(pattern, raw), 64, 64,
                           {"-vf", "format=gbrap,scale=64:64:flags=lanczos+accurate_rnd+full_chroma_int:param0=3"});
  ASSERT_TRUE(want) << "ffmpeg could not scale";
  const RgbaImage got = scale_lanczos3(pattern, 64, 64);
  // swscale's fixed-point filter rounds differently by a few levels where
  // the lobes ring at the disc's hard edge; a wrong kernel width, centre or
  // normalisation is off by tens.
  EXPECT_LE(testing::largest_difference(got, *want), 4);
  double total = 0;
  for (size_t i = 0; i < got.rgba.size(); ++i) total += std::abs(int(got.rgba[i]) - int(want->rgba[i]));
  EXPECT_LT(total / got.rgba.size(), 0.5) << "the mean difference";
}

TEST(Lanczos, TransparentPixelsLendNoColour) {
  // Opaque red beside fully transparent black: a filter that ignores alpha
  // darkens the red along the edge.
  RgbaImage image = filled(64, 64, {0, 0, 0, 0});
  for (int y = 0; y < 64; ++y)
    for (int x = 32; x < 64; ++x) {
      uint8_t* p = &image.rgba[(static_cast<size_t>(y) * 64 + x) * 4];
      p[0] = 255;
      p[3] = 255;
    }
  const RgbaImage out = scale_lanczos3(image, 16, 16);
  int partly = 0;
  for (size_t i = 0; i < out.rgba.size(); i += 4) {
    if (out.rgba[i + 3] == 0) continue;
    if (out.rgba[i + 3] < 255) ++partly;
    EXPECT_EQ(out.rgba[i], 255) << "pixel " << i / 4;
    EXPECT_EQ(out.rgba[i + 1], 0);
    EXPECT_EQ(out.rgba[i + 2], 0);
  }
  EXPECT_GT(partly, 0) << "the edge is soft";
}

TEST(Lanczos, AnEmptyOrInconsistentPictureGivesNone) {
  EXPECT_TRUE(scale_lanczos3(RgbaImage{}, 64, 64).rgba.empty());
  EXPECT_TRUE(scale_lanczos3(RgbaImage{4, 4, std::vector<uint8_t>(10)}, 64, 64).rgba.empty());
  EXPECT_TRUE(scale_lanczos3(filled(4, 4, {1, 2, 3, 4}), 0, 64).rgba.empty());
}

}  // namespace
}  // namespace sonivera
