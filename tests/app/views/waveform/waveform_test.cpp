/*
 * Tests the ruler and pointer arithmetic as plain functions, then the mounted overview and detail
 * views over a 100 s scan at 1 kHz. With that scan one percent of the recording is 1000 frames, or
 * one second, so the expected styles can be read off the frame numbers. Before a mouse or wheel
 * event a test gives the layer a rectangle, fires Resize and settles, because positions map
 * through the measured rectangle.
 */
#include "app/views/waveform/waveform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/views/waveform/interact.h"
#include "app/views/waveform/overlays.h"
#include "support/views_app.h"

namespace sonivera {
namespace {

using testing::ViewsFixture;

// A step fits while span / step is at most 10: 5 / 0.5 is exactly 10, but 5.01 / 0.5 is 10.02 and
// moves on to 1. Past 6000 s the result is 1200, and so it is for NaN, which satisfies no such
// comparison.
TEST(Ruler, StepIsTheFirstThatPutsAtMostTenIntoTheSpan) {
  struct Case {
    double span, step;
  } cases[] = {{1, 0.1}, {5, 0.5}, {5.01, 1}, {20, 2}, {600, 60}, {6000, 600}, {6001, 1200}, {NAN, 1200}};
  for (const Case& c : cases) EXPECT_EQ(ruler_step(c.span), c.step) << c.span;
}

// For steps below one second the minutes have two digits and a whole second keeps its bare point.
// For longer steps the minutes are unpadded and hours appear when needed.
TEST(Ruler, LabelsDropTrailingZerosBelowASecondStep) {
  struct Case {
    double t, step;
    std::string label;
  } cases[] = {{1.5, 0.5, "00:01.5"}, {1.0, 0.5, "00:01."}, {0.3, 0.1, "00:00.3"},
               {70, 10, "1:10"},      {3600, 600, "1:00:00"}, {1, 1, "0:01"}};
  for (const Case& c : cases) EXPECT_EQ(ruler_label(c.t, c.step), c.label) << c.t;
}

std::vector<double> tick_times(double start, double span) {
  std::vector<double> out;
  for (const RulerTick& t : ruler_ticks(start, span, ruler_step(span))) out.push_back(t.t);
  return out;
}

TEST(Ruler, TicksRunFromTheNextMultipleAndHideTheViewsEnd) {
  // A 1 s span: 0.1 s steps, the tick at the end (100 %) and at 96 % hidden.
  const auto ticks = ruler_ticks(2.0, 1.0, 0.1);
  ASSERT_EQ(ticks.size(), 10u);
  EXPECT_EQ(ticks.front().percent, 0);
  EXPECT_LT(ticks.back().percent, 96);
  // 2.35 s is no multiple of 0.5 s: the first tick is at 2.5 s.
  EXPECT_EQ(tick_times(2.35, 5).front(), 2.5);
  // The step for 20 s is 2; the tick at 20 would sit at 100 % and is left out.
  EXPECT_EQ(tick_times(0, 20), (std::vector<double>{0, 2, 4, 6, 8, 10, 12, 14, 16, 18}));
}

// A loop that waits for a tick to pass such an end would never stop. Eleven is ten steps with a
// tick at both ends.
TEST(Ruler, ASpanThatIsNoNumberStillEndsTheTicks) {
  EXPECT_LE(ruler_ticks(0, std::numeric_limits<double>::infinity(), 1200).size(), 11u);
  EXPECT_LE(ruler_ticks(0, NAN, 1200).size(), 11u);
  EXPECT_LE(ruler_ticks(NAN, NAN, 1200).size(), 11u);
}

TEST(Interact, PointerMapsThroughTheLayersMeasuredRectangle) {
  const uint64_t rate = 48000, start = 10 * rate;
  const InteractProps p{start, start + 20 * rate, false, true};
  const LayerRect rect{100, 800};
  // 20 s across 800 px is 40 px a second: x = 300 lies 200 px into the layer, so 5 s in, and the
  // six pixels of reach are 0.15 s.
  EXPECT_EQ(pointer_frame(p, rect, 300), start + 5 * rate);
  EXPECT_EQ(grab_distance(p, rect), static_cast<uint64_t>(0.15 * rate));
  EXPECT_EQ(pointer_frame(p, rect, 0), start);      // left of the layer
  EXPECT_EQ(pointer_frame(p, rect, 5000), p.end);  // right of it
  // Unmeasured, the layer is one pixel wide at 0.
  EXPECT_EQ(pointer_frame(p, LayerRect{}, 1), p.end);
  // Six pixels of a one-pixel layer are six whole spans of 20 s.
  EXPECT_EQ(grab_distance(p, LayerRect{}), 6 * 20 * rate);
  // The dominant delta pans, dy on a tie.
  EXPECT_EQ(wheel_pan(p, rect, 40, 0), static_cast<int64_t>(rate));
  EXPECT_EQ(wheel_pan(p, rect, -40, 40), static_cast<int64_t>(rate));
  EXPECT_EQ(wheel_pan(p, rect, 10, -80), -2 * static_cast<int64_t>(rate));
  // An empty range maps everything to its start.
  EXPECT_EQ(pointer_frame({start, start, false, true}, rect, 500), start);
}

struct WaveformViews : ::testing::Test {
  ViewsFixture f;
  std::shared_ptr<const Scan> scan = testing::sine_scan(100, 1000);  // 100 000 frames

  void SetUp() override {
    f.list({"take.wav"});
    f.set_scan("take.wav", scan_state::Ready{scan});
  }
  // Lists the classes in the order find_all gives. attr is dereferenced unchecked, so what the
  // selector matches must carry a class.
  std::vector<std::string> classes(const std::string& selector) {
    std::vector<std::string> out;
    for (uint32_t n : f.host.find_all(selector)) out.push_back(*f.host.attr(n, "class"));
    return out;
  }
};

// The flag shows when a silence touches an end of the recording or has a split strictly inside it:
// false gives cut, true gives kept. The splits at 20000 and 32000 sit on the edges of their
// silences, so those stay plain.
TEST_F(WaveformViews, SilencesAreClassedByTheirPlaceAndTheSplitsInThem) {
  RecordingEdit& e = f.entry("take.wav");
  e.silences = {{0, 1000, false},      {10000, 12000, true},   {20000, 22000, false},
                {30000, 32000, false}, {40000, 42000, false},  {90000, kFrameMax, true}};
  e.splits = {{.at = 11000}, {.at = 20000}, {.at = 32000}};
  f.commit_entries();
  f.mount(ui::component(Overview, ScanProps{scan}));
  EXPECT_EQ(classes(".overview .silence"),
            (std::vector<std::string>{"silence cut",   // from frame 0: its flag
                                      "silence kept",  // a split inside
                                      "silence",       // a split at its start only
                                      "silence",       // a split at its end only
                                      "silence",       // none
                                      "silence kept"}));  // to the end, clipped
  EXPECT_EQ(f.host.attr(f.host.find_all(".overview .silence").back(), "style"), "left: 90%; width: 10%");
}

TEST_F(WaveformViews, TheCurrentLeftOutTrackShowsHowToKeepIt) {
  RecordingEdit& e = f.entry("take.wav");
  e.splits = {{.at = 25000}, {.at = 50000, .state = SplitState::Confirmed}};
  // A split carries the track that starts at it, here 25000 to 50000.
  e.splits[0].track.drop = true;  // track 1 is left out
  f.commit_entries();
  f.app.playhead.set(30000);
  f.mount(ui::component(Detail, ScanProps{scan}));
  f.app.view.set({0, 100});
  f.host.settle();
  const uint32_t part = f.host.find(".detail-wave .part");
  ASSERT_TRUE(part) << f.host.html();
  EXPECT_EQ(f.host.attr(part, "class"), "part cut focus");
  EXPECT_EQ(f.host.text(part), "✂ cut · X to keep");
  EXPECT_EQ(f.host.attr(part, "style"), "left: 25%; width: 25%");
  EXPECT_EQ(classes(".detail-wave .marker"), (std::vector<std::string>{"marker suggested", "marker confirmed"}));
  EXPECT_EQ(classes(".detail-wave .track-label-slot span"),
            (std::vector<std::string>{"track-label start", "track-label suggested", "track-label confirmed"}));

  // The playhead moves into the third track: it is the kept focus now.
  f.app.playhead.set(60000);
  f.host.settle();
  // Three tracks but two parts: the first is neither left out nor current and gets none.
  EXPECT_EQ(classes(".detail-wave .part"), (std::vector<std::string>{"part cut", "part focus"}));
  // Titles number the kept tracks only.
  EXPECT_EQ(f.host.text(f.host.find_all(".detail-wave .part")[1]), "Track 2 · X to cut");
  EXPECT_EQ(f.host.attr(f.host.find(".detail-wave .playhead"), "style"), "left: 60%");
}

TEST_F(WaveformViews, OverviewShowsTheViewsWindowAndTheDetailItsRange) {
  f.entry("take.wav").splits = {{.at = 5000}};
  f.commit_entries();
  f.app.view.set({25000, 20});  // 20 s at 1 kHz: a fifth of the recording
  f.mount(ui::fragment({ui::component(Overview, ScanProps{scan}), ui::component(Detail, ScanProps{scan})}));
  EXPECT_EQ(f.host.attr(f.host.find(".overview .window"), "style"), "left: 25%; width: 20%");
  EXPECT_TRUE(f.host.find(".overview .marker.suggested"));
  EXPECT_FALSE(f.host.find(".detail-wave .marker")) << "the split lies before the detail's range";
  EXPECT_FALSE(f.host.find(".overview .track-label-slot"));
  std::vector<std::string> labels;
  for (uint32_t t : f.host.find_all(".detail .ruler .tick")) labels.push_back(f.host.text(t));
  // A 20 s span has 2 s steps; the first multiple from 25 s on is 26 s, one twentieth in, hence
  // the 5% below.
  EXPECT_EQ(labels.front(), "0:26");
  EXPECT_EQ(f.host.attr(f.host.find(".detail .ruler .tick"), "style"), "left: 5%");
  // The window box never runs past the recording's end.
  f.app.view.set({90000, 20});
  f.host.settle();
  EXPECT_EQ(f.host.attr(f.host.find(".overview .window"), "style"), "left: 90%; width: 10%");
}

TEST_F(WaveformViews, AVideosDetailHasNoWaveButKeepsItsLayers) {
  // SetUp stored no scan under this name; Detail gets one through its props.
  f.list({"clip.mp4"});
  f.mount(ui::component(Detail, ScanProps{scan}));
  EXPECT_FALSE(f.host.find(".detail-wave svg.wave"));
  EXPECT_TRUE(f.host.find(".detail-wave .seek-layer"));
  EXPECT_TRUE(f.host.find(".detail .ruler .tick"));
}

TEST_F(WaveformViews, PointerLayerSeeksScrubsAndWheels) {
  f.mount(ui::component(Overview, ScanProps{scan}));
  const uint32_t layer = f.host.find(".overview .seek-layer");
  f.host.set_rect(layer, {100, 0, 800, 72});
  f.host.fire(layer, ui::EventKind::Resize);
  f.host.settle();
  ui::MouseEvent e;
  e.client_x = 700;  // three quarters
  f.host.mouse(layer, ui::EventKind::MouseDown, e);
  EXPECT_EQ(f.app.playhead.peek(), 75000u);
  // The span is 20 s, so centring puts the start half of it, 10 000 frames, before the click.
  EXPECT_EQ(f.app.view.peek().start, 75000u - 10000u) << "the overview centres the view on the click";
  e.client_x = 300;
  e.buttons = 1;
  f.host.mouse(layer, ui::EventKind::MouseMove, e);
  EXPECT_EQ(f.app.playhead.peek(), 25000u);
  // The view from 65000 to 85000 does not hold 25000, so it moves until the playhead is 2000
  // frames, a tenth of the span, from its start.
  EXPECT_EQ(f.app.view.peek().start, 23000u) << "scrubbing reveals without centring";

  ui::WheelEvent w;
  w.mods.ctrl = true;  // Ctrl with dy = 0 narrows
  f.host.wheel(layer, w);
  EXPECT_DOUBLE_EQ(f.app.view.peek().span, 16);
}

TEST_F(WaveformViews, TheDetailGrabsAndDragsASplitWithinSixPixels) {
  f.entry("take.wav").splits = {{.at = 10000}};
  f.commit_entries();
  f.mount(ui::component(Detail, ScanProps{scan}));
  f.app.view.set({0, 20});  // 20 000 frames on 800 px: 25 frames a pixel
  f.host.settle();
  const uint32_t layer = f.host.find(".detail-wave .seek-layer");
  f.host.set_rect(layer, {0, 0, 800, 180});
  f.host.fire(layer, ui::EventKind::Resize);
  f.host.settle();

  ui::MouseEvent e;
  e.client_x = 405;  // five pixels right of the split: in reach
  // The split is at x = 400, so 405 is 125 frames away, within the reach of 6 × 25 = 150.
  f.host.mouse(layer, ui::EventKind::MouseMove, e);
  EXPECT_EQ(f.host.attr(layer, "class"), "seek-layer grab");
  f.host.mouse(layer, ui::EventKind::MouseDown, e);
  ASSERT_TRUE(f.app.split_drag.peek());
  e.buttons = 1;
  e.client_x = 480;
  f.host.mouse(layer, ui::EventKind::MouseMove, e);
  // 480 × 25 = 12000: the split goes to the pointer itself, and the five pixels by which it was
  // grabbed off-centre are not kept.
  EXPECT_EQ(f.app.cutlist.peek().recordings.at("take.wav").splits[0].at, 12000u);
  f.host.mouse(layer, ui::EventKind::MouseLeave, e);
  EXPECT_FALSE(f.app.split_drag.peek()) << "leaving the layer ends the drag";
  EXPECT_EQ(f.host.attr(layer, "class"), "seek-layer");

  e.buttons = 0;
  e.client_x = 600;  // far from the split: a press seeks
  // The split is now at 12000, 3000 frames from this press.
  f.host.mouse(layer, ui::EventKind::MouseDown, e);
  EXPECT_FALSE(f.app.split_drag.peek());
  EXPECT_EQ(f.app.playhead.peek(), 15000u);
}

}  // namespace
}  // namespace sonivera
