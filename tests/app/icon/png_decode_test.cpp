/*
 * Checks decode_png in three ways: against ffmpeg's reading of the same file, on bytes that hold
 * no whole picture, and on the icon built into the program. Pictures are RGBA, four bytes a pixel,
 * row by row.
 */
#include "app/icon/png_decode.h"

#include <gtest/gtest.h>

#include "app/icon/window_icon.h"
#include "support/picture_fixture.h"

namespace sonivera {
namespace {

using testing::TempDir;

TEST(PngDecode, ReadsEveryColourTypeAsFfmpegDoes) {
  TempDir dir;
  const RgbaImage pattern = testing::picture_pattern(37, 23, true);
  // Grey and palette pictures come out with their colours repeated or
  // looked up; pictures without alpha come out opaque.
  for (const char* format : {"rgba", "rgb24", "gray", "ya8", "pal8"}) {
    auto png = testing::ffmpeg_png(pattern, format, dir);
    ASSERT_TRUE(png) << "ffmpeg could not write " << format;
    const auto file = dir / "check.png";
    testing::write_text(file, std::string(png->begin(), png->end()));
    // The wanted pixels come from the written file, not from the pattern: gray and pal8 have
    // already lost colours when ffmpeg writes them.
    auto want = testing::ffmpeg_rgba({"-i", file.string()}, pattern.width, pattern.height);
    ASSERT_TRUE(want) << format;

    auto got = decode_png(*png);
    ASSERT_TRUE(got) << format << ": " << got.error().text();
    EXPECT_EQ(got->width, 37) << format;
    EXPECT_EQ(got->height, 23) << format;
    EXPECT_EQ(got->rgba, want->rgba) << format;
  }
}

TEST(PngDecode, RefusesWhatIsNoWholePicture) {
  const auto icon = embedded_icon_png();
  std::vector<uint8_t> damaged(icon.begin(), icon.end());
  damaged[damaged.size() / 2] ^= 0x5a;  // inside the compressed data: its checksum fails
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"nothing", {}},
      {"text", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'}},
      {"the signature only", std::vector<uint8_t>(icon.begin(), icon.begin() + 8)},
      {"cut in half", std::vector<uint8_t>(icon.begin(), icon.begin() + icon.size() / 2)},
      {"a damaged byte", damaged},
  };
  for (const Case& c : cases) {
    auto got = decode_png(c.bytes);
    ASSERT_FALSE(got) << c.name;
    // rfind from position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the message free.
    EXPECT_EQ(got.error().text().rfind("reading the PNG: ", 0), 0u) << got.error().text();
  }
}

TEST(PngDecode, TheEmbeddedIconIsASquareWithTransparentCorners) {
  auto icon = decode_png(embedded_icon_png());
  ASSERT_TRUE(icon) << icon.error().text();
  EXPECT_EQ(icon->width, 1024);
  EXPECT_EQ(icon->height, 1024);
  EXPECT_EQ(icon->rgba[3], 0) << "the corner is transparent";
  // Alpha is the fourth byte: row 512, column 512 is pixel 524800, whose alpha is byte 2099203.
  EXPECT_EQ(icon->rgba[(512 * 1024 + 512) * 4 + 3], 255) << "the middle is opaque";
}

}  // namespace
}  // namespace sonivera
