/*
 * Builds the playback bar from state held in App. Transport reads the playing flag, the cut
 * preview flag, the playhead and the view's span, and turns frames into times with the scan's
 * sample rate. Its buttons change nothing here: they hand App to an action, and the result comes
 * back through the values read on the next render. AbStatus is a component of its own, so
 * Transport itself never reads the A/B state.
 */
#include "app/views/transport.h"

#include <variant>

#include "app/playback.h"
#include "app/state.h"
#include "core/decimal_text.h"
#include "core/export_labels.h"
#include "core/recording_files.h"

namespace sonivera {
namespace {

constexpr const char* kPreviewTitle = "Play only what the export keeps: skip cut silence and left-out tracks (P)";

// The division is in floating point, so the rate of 0 that Transport uses without a scan gives NaN
// or infinity instead of trapping.
double seconds(uint64_t frames, uint32_t rate) { return static_cast<double>(frames) / static_cast<double>(rate); }

}  // namespace

std::string zoom_text(double seconds) { return fixed_decimal(seconds, 0) + " s view"; }

ui::Node AbStatus() {
  const App app = ui::use_context<App>();
  const AbState& ab = app.ab.read();
  if (const auto* preparing = std::get_if<ab_state::Preparing>(&ab))
    return ui::span().cls("ab-status").children("Encoding a " + profile_short_label(preparing->profile) + " preview…");
  if (const auto* playing = std::get_if<ab_state::Playing>(&ab)) {
    const bool b = playing->b_side;
    return ui::span().cls("ab-status").children(
        ui::span().cls(b ? "ab-side" : "ab-side on").children("A · Original"),
        ui::span().cls(b ? "ab-side on enc" : "ab-side").children("B · " + profile_short_label(playing->profile)),
        ui::span().cls("dim").children(" A switch · Esc stop"));
  }
  // Any state other than encoding or playing leaves an empty node, so the bar shows no status
  // text.
  return {};
}

ui::Node Transport(const ScanProps& p) {
  const App app = ui::use_context<App>();
  const uint32_t rate = p.scan ? p.scan->info.sample_rate : 0;
  const uint64_t frames = p.scan ? p.scan->info.frames : 0;
  const bool playing = app.playing.read();
  const bool preview = app.preview_cuts.read();
  const double span = app.view.read().span;
  // The zoom factors 2.0 and 0.5 are reciprocals; the larger belongs to the minus button because
  // zooming out lengthens the span.
  return ui::div().cls("transport").children(
      ui::button()
          .cls("play")
          .on_click([app](const ui::MouseEvent&) { toggle_play(app); })
          .children(playing ? "❚❚" : "▶"),
      ui::span().cls("time").children(format_time_ms(seconds(app.playhead.read(), rate))),
      ui::span().cls("time dim").children("/ " + format_time_ms(seconds(frames, rate))),
      ui::button()
          .title(kPreviewTitle)
          .cls(preview ? "preview on" : "preview")
          .on_click([app](const ui::MouseEvent&) { toggle_preview_cuts(app); })
          .children(preview ? "✂ Preview cuts: on" : "✂ Preview cuts"),
      ui::component(AbStatus), ui::span().cls("spacer"),
      ui::button().on_click([app](const ui::MouseEvent&) { zoom(app, 2.0); }).children("−"),
      ui::span().cls("zoom").children(zoom_text(span)),
      ui::button().on_click([app](const ui::MouseEvent&) { zoom(app, 0.5); }).children("+"));
}

}  // namespace sonivera
