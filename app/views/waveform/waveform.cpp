/*
 * Both views turn App.view, a start frame and a span in seconds, into something the stacked layers
 * can draw. Overview hands its layers the frames from 0 to the whole length and draws the view as
 * a box over them; Detail hands them the view's own range. Because the layers of one view get the
 * same range, they share one horizontal scale. The detail ruler is built in a chain: ruler_step
 * picks a step from the span, ruler_ticks places its multiples, and ruler_label words them to suit
 * the step.
 */
#include "app/views/waveform/waveform.h"

#include <cmath>

#include "app/state.h"
#include "app/views/ab_band.h"
#include "app/views/percent_style.h"
#include "app/views/playhead.h"
#include "app/views/wave.h"
#include "app/views/waveform/interact.h"
#include "app/views/waveform/overlays.h"
#include "core/recording_files.h"
#include "core/saturate.h"

namespace sonivera {
namespace {

constexpr double kSteps[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600};
constexpr double kWidestStep = 1200;
// A span of at most ten steps holds at most eleven tick times; a span that
// is not finite would otherwise never end the sequence.
constexpr int kMaxTickTimes = 11;
// Ticks this close to the right edge would be cut off by it.
constexpr double kLastTickPercent = 96;

std::string trim_trailing_zeros(std::string text) {
  while (!text.empty() && text.back() == '0') text.pop_back();
  return text;
}

}  // namespace

double ruler_step(double span_secs) {
  // The steps must stay in ascending order, since the first that fits is taken as the finest. For
  // a span of 60 s, a step of 5 gives 12 and is refused, while 10 gives 6 and is returned.
  for (double step : kSteps)
    if (span_secs / step <= 10) return step;
  return kWidestStep;
}

std::string ruler_label(double t, double step) {
  return step < 1 ? trim_trailing_zeros(format_time_ms(t)) : format_time(t);
}

ui::Node ruler_tick(double percent, std::string label) {
  return ui::div().cls("tick").style(point_style(percent)).children(std::move(label));
}

std::vector<RulerTick> ruler_ticks(double start_secs, double span_secs, double step) {
  std::vector<RulerTick> ticks;
  // Ticks are whole multiples of the step, starting with the first at or after the view's start:
  // from 12.3 s with a step of 5, ceil(2.46) is 3, so the first tick is at 15 s. Multiplying a
  // whole number each time, not adding the step up, keeps rounding errors from growing.
  const auto first = saturate_cast<int64_t>(std::ceil(start_secs / step));
  for (int i = 0; i < kMaxTickTimes; ++i) {
    const double t = (static_cast<double>(first) + i) * step;
    if (t > start_secs + span_secs) break;
    const double percent = (t - start_secs) / span_secs * 100;
    // With 60 s from 0 and a step of 10, the tick at 50 s lies at 83.3 % and stays, while the one
    // at 60 s lies at 100 % and is left out.
    if (percent >= kLastTickPercent) continue;
    ticks.push_back({t, percent});
  }
  return ticks;
}

ui::Node Overview(const ScanProps& p) {
  const App app = ui::use_context<App>();
  const ViewWindow view = app.view.read();
  const uint64_t frames = p.scan ? p.scan->info.frames : 0;
  // Without a scan or frames the length counts as 1, so that the divisions below have a divisor
  // other than 0.
  const uint64_t total = frames == 0 ? 1 : frames;
  const double rate = p.scan ? p.scan->info.sample_rate : 0;
  // For 28,800,000 frames at 48,000 Hz, a view starting at frame 7,200,000 has its left edge at 25
  // %, and a span of 60 s makes the box 10 % wide.
  const double left = static_cast<double>(view.start) / static_cast<double>(total) * 100;
  // fmin keeps the width when the room left is not a number.
  const double width = std::fmin(rate * view.span / static_cast<double>(total) * 100, 100 - left);
  return ui::div().cls("overview").children(
      ui::component(Wave, WaveProps{p.scan, 0, total}), ui::component(Silences, SilencesProps{total, 0, total}),
      ui::component(Parts, PartsProps{total, 0, total, false}), ui::component(AbBand, AbBandProps{0, total}),
      ui::component(Markers, MarkersProps{0, total}), ui::div().cls("window").style(box_style(left, width)),
      ui::component(Playhead, PlayheadProps{0, total}),
      ui::component(Interact, InteractProps{0, total, true, false}));
}

ui::Node Detail(const ScanProps& p) {
  const App app = ui::use_context<App>();
  const ViewWindow view = app.view.read();
  const auto path = current_path(app);
  const uint64_t total = p.scan ? p.scan->info.frames : 0;
  const double rate = p.scan ? p.scan->info.sample_rate : 0;
  const uint64_t start = view.start;
  // The span is in seconds and the layers want frames: 2.5 s at 44,100 Hz adds 110,250. The end is
  // not cut to the recording's length here.
  const uint64_t end = saturating_add(start, saturate_cast<uint64_t>(view.span * rate));

  const double step = ruler_step(view.span);
  std::vector<ui::Node> ticks;
  for (const RulerTick& tick : ruler_ticks(static_cast<double>(start) / rate, view.span, step))
    ticks.push_back(ruler_tick(tick.percent, ruler_label(tick.t, step)));

  std::optional<ui::Node> wave;
  // The drawing is left out for a video path, while the other layers are still stacked. Having no
  // current path does not leave it out.
  if (!path || !is_video_path(*path)) wave = ui::component(Wave, WaveProps{p.scan, start, end});
  return ui::div().cls("detail").children(
      ui::div().cls("ruler").children(std::move(ticks)),
      ui::div().cls("detail-wave").children(
          std::move(wave), ui::component(Silences, SilencesProps{total, start, end}),
          ui::component(Parts, PartsProps{total, start, end, true}), ui::component(AbBand, AbBandProps{start, end}),
          ui::component(Markers, MarkersProps{start, end}),
          ui::component(TrackLabels, TrackLabelsProps{total, start, end}),
          ui::component(Playhead, PlayheadProps{start, end}),
          ui::component(Interact, InteractProps{start, end, false, true})));
}

}  // namespace sonivera
