/*
 * Checks that the embedded picture comes out as a 64 by 64 RGBA icon, and that unreadable bytes
 * give none.
 */
#include "app/icon/window_icon.h"

#include <gtest/gtest.h>

namespace sonivera {
namespace {

TEST(WindowIcon, IsTheEmbeddedPictureAt64By64) {
  auto icon = window_icon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 64);
  EXPECT_EQ(icon->height, 64);
  ASSERT_EQ(icon->rgba.size(), 64u * 64 * 4);
  EXPECT_EQ(icon->rgba[3], 0) << "the corner stays transparent";
  // Row 32, column 8 is pixel 2056, so its alpha is byte 8227.
  EXPECT_EQ(icon->rgba[(32 * 64 + 8) * 4 + 3], 255) << "the tile is opaque";
}

TEST(WindowIcon, ADamagedPictureGivesNoIcon) {
  const auto png = embedded_icon_png();
  std::vector<uint8_t> cut(png.begin(), png.begin() + png.size() / 3);
  EXPECT_FALSE(icon_from_png(cut));
  EXPECT_FALSE(icon_from_png({}));
}

}  // namespace
}  // namespace sonivera
