/*
 * Checks the path text that wave_path makes from column peaks, then the component that draws it.
 * The path runs along the top edge from left to right, comes back along the bottom edge and
 * closes, so a column gives two points.
 */
#include "app/views/wave.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/views_app.h"

namespace sonivera {
namespace {

size_t count_of(const std::string& text, char c) { return static_cast<size_t>(std::count(text.begin(), text.end(), c)); }

TEST(WavePath, SilentColumnsGiveTheFlatBandAroundTheAxis) {
  const std::string d = wave_path(std::vector<ColumnPeak>(kWaveColumns));
  EXPECT_EQ(d.rfind("M0,49.70L1,49.70", 0), 0u);
  EXPECT_NE(d.find("L1599,49.70L1599,50.30"), std::string::npos);
  EXPECT_TRUE(d.ends_with("L1,50.30L0,50.30Z"));
  // One M opens the path and L makes the other points: two for each of the 1600 columns.
  EXPECT_EQ(count_of(d, 'M') + count_of(d, 'L'), 2 * kWaveColumns);
  EXPECT_EQ(d.find(' '), std::string::npos);
}

// An edge lies at 50 minus 49 times the peak, pushed 0.3 outwards. For {-0.25, 0.1} the top is 50
// - 4.9 - 0.3 = 44.80 and the bottom 50 + 12.25 + 0.3 = 62.55.
TEST(WavePath, ValuesAreTheSinglePrecisionStepsWithTwoDecimals) {
  struct Case {
    ColumnPeak peak;
    std::string top, bottom;
  } cases[] = {
      {{-1.0f, 1.0f}, "M0,0.70", "L0,99.30Z"},
      {{-32768.0f / 32767.0f, 0.5f}, "M0,25.20", "L0,99.30Z"},
      {{-0.25f, 0.1f}, "M0,44.80", "L0,62.55Z"},
  };
  for (const Case& c : cases) {
    const std::string d = wave_path({c.peak});
    EXPECT_EQ(d, c.top + c.bottom) << c.top;
  }
}

TEST(Wave, DrawsTheScansColumnsBetweenItsFrames) {
  testing::ViewsFixture f;
  auto scan = testing::sine_scan(30);
  f.mount(ui::component(Wave, WaveProps{scan, 0, scan->info.frames}));
  const uint32_t svg = f.host.find("svg.wave");
  ASSERT_TRUE(svg);
  EXPECT_EQ(f.host.attr(svg, "viewBox"), "0 0 1600 100");
  EXPECT_EQ(f.host.attr(svg, "preserveAspectRatio"), "none");
  EXPECT_EQ(f.host.attr(f.host.find("svg.wave line.axis"), "x2"), "1600");
  const std::string d = *f.host.attr(f.host.find("svg.wave path"), "d");
  EXPECT_EQ(count_of(d, 'M') + count_of(d, 'L'), 3200u);
  EXPECT_TRUE(d.ends_with("Z"));
  // A 0.5 sine reaches 50 − 24.5 − 0.3 at its top.
  EXPECT_EQ(d.rfind("M0,25.20", 0), 0u) << d.substr(0, 40);
}

}  // namespace
}  // namespace sonivera
