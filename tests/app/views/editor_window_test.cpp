// The editor of a generated recording in the real window (WebKitGTK on a
// private Xvfb display), read through the page and clicked through the X
// server.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/editor_window.h"
#include "support/wav_fixture.h"

namespace sonivera {
namespace {

using namespace std::chrono_literals;

// At this rate the recording of 120 s has 960000 frames.
constexpr uint32_t kRate = 8000;

struct EditorWindow : testing::EditorWindowSuite {
  // Tone, silence, tone, silence, tone: two suggested splits.
  void SetUp() override {
    // The parts add up to 40 + 3 + 40 + 3 + 34 = 120 s, the length the seek test counts on. The
    // file must be in the folder before the window opens on it.
    testing::tones_and_gaps_wav(folder / "take.wav", {40, 40, 34}, 3, 1, kRate);
    // A failed ASSERT inside open_window returns from that function alone; the wrapper makes it
    // end SetUp as well.
    ASSERT_NO_FATAL_FAILURE(open_window());
  }
};

TEST_F(EditorWindow, ShowsBothWavesTheSuggestedSplitsAndTheTitle) {
  ASSERT_TRUE(testing::page_becomes(
      *window, "return document.querySelectorAll('.overview .marker.suggested').length === 2;"))
      << testing::page_html_of(*window);
  for (const char* wave : {".overview svg.wave path", ".detail-wave svg.wave path"}) {
    const std::string d = page_text(std::string("return document.querySelector('") + wave + "').getAttribute('d');");
    // M and L commands add one point each, so their sum is the number of points in the outline,
    // which Z then closes.
    EXPECT_EQ(std::count(d.begin(), d.end(), 'M') + std::count(d.begin(), d.end(), 'L'), 3200) << wave;
    EXPECT_TRUE(d.ends_with("Z")) << wave;
  }
  auto name = testing::run_command({"xdotool", "getwindowname", std::to_string(window->native_id())});
  ASSERT_TRUE(name);
  // The line break at the end comes from xdotool's output, not from the title.
  EXPECT_EQ(*name, "Sonivera 0.1.67 — take.wav\n");
}

TEST_F(EditorWindow, ARealClickOnTheOverviewSeeksAndCentresTheDetail) {
  // The script below reads the layer's rectangle and would throw if the layer were not on the page
  // yet.
  ASSERT_TRUE(testing::page_becomes(*window, "return !!document.querySelector('.overview .seek-layer');"));
  // Three quarters of the overview's width, through the X server.
  const std::string at = page_text(
      "const r = document.querySelector('.overview .seek-layer').getBoundingClientRect();"
      "return Math.round(r.x + r.width * 0.75) + ' ' + Math.round(r.y + r.height / 2) + ' ' + r.width;");
  std::istringstream fields(at);
  double x = 0, y = 0, width = 1;
  fields >> x >> y >> width;
  const std::string move = "xdotool mousemove --window " + std::to_string(window->native_id()) + " " +
                           std::to_string(static_cast<int>(x)) + " " + std::to_string(static_cast<int>(y)) + " click 1";
  ASSERT_EQ(testing::run_beside(*window, move), 0);
  const uint64_t total = 120 * kRate;
  ASSERT_TRUE(window->run_until([&] { return app->playhead.peek() != 0; }, 10s));
  // Frames covered by one pixel, the precision a click can have: with a width of 1200 it would be
  // 960000 / 1200 = 800. The target is 0.75 * 960000 = 720000.
  const double pixel = static_cast<double>(total) / width;
  EXPECT_NEAR(static_cast<double>(app->playhead.peek()), 0.75 * total, pixel + 1);
  const ViewWindow view = app->view.peek();
  // The view's start is in frames but its span in seconds, hence the factor kRate. For a span of
  // 20 s, half of it is 80000 frames, so a playhead at 720000 needs a start of 640000.
  EXPECT_NEAR(static_cast<double>(view.start) + view.span * kRate / 2, static_cast<double>(app->playhead.peek()), 1);
}

}  // namespace
}  // namespace sonivera
