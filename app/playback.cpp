#include "app/playback.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "app/cutlist_edit.h"
#include "app/preferences.h"
#include "app/state.h"
#include "core/recording_files.h"
#include "core/saturate.h"
#include "core/text.h"

namespace sonivera {
namespace {

// The zoom's limits, in seconds; a recording shorter than the least span
// still shows 2 s.
constexpr double kMinSpanSecs = 2.0;
constexpr double kMaxSpanSecs = 600.0;

// The sidebar fitted to a name of n characters: 150 + 7.2 × n pixels within
// the limits; 294 px without recordings.
constexpr double kSidebarBase = 150.0;
constexpr double kSidebarPerChar = 7.2;
constexpr double kSidebarEmpty = 294.0;

// The current recording's length and rate. None without a finished
// analysis, and for a rate of 0 (a damaged cache), where every conversion
// from seconds would be meaningless.
struct Timeline {
  uint64_t frames = 0;
  double rate = 0;

  // Seconds as frames, truncated; a negative, NaN or huge product saturates.
  uint64_t frames_of(double secs) const { return saturate_cast<uint64_t>(secs * rate); }
};

std::optional<Timeline> timeline(App app) {
  auto scan = current_scan(app);
  if (!scan || scan->info.sample_rate == 0) return std::nullopt;
  return Timeline{scan->info.frames, static_cast<double>(scan->info.sample_rate)};
}

// |delta| without overflow, the least int64_t included.
uint64_t magnitude(int64_t delta) {
  return delta < 0 ? static_cast<uint64_t>(-(delta + 1)) + 1 : static_cast<uint64_t>(delta);
}

}  // namespace

void seek(App app, uint64_t frame, bool centre) {
  const auto t = timeline(app);
  if (!t) return;
  const uint64_t at = std::min(frame, t->frames);
  app.player.peek().seek(at);
  app.playhead.set_if_changed(at);  // before the player reports it
  reveal(app, at, centre);
}

void seek_by(App app, double seconds) {
  const auto t = timeline(app);
  if (!t) return;
  const uint64_t distance = t->frames_of(std::fabs(seconds));
  const uint64_t playhead = app.playhead.peek();
  seek(app, seconds < 0 ? saturating_sub(playhead, distance) : saturating_add(playhead, distance), false);
}

void toggle_play(App app) { app.player.peek().toggle(); }

void reveal(App app, uint64_t frame, bool centre) {
  const auto t = timeline(app);
  if (!t) return;
  ViewWindow view = app.view.peek();
  const uint64_t span = t->frames_of(view.span);
  if (!centre && view.start <= frame && frame < saturating_add(view.start, span)) return;
  const uint64_t offset = centre ? span / 2 : span / 10;
  view.start = std::min(saturating_sub(frame, offset), saturating_sub(t->frames, span));
  app.view.set_if_changed(view);
}

void zoom(App app, double factor) {
  const auto t = timeline(app);
  if (!t) return;
  ViewWindow view = app.view.peek();
  // fmin and fmax, so a NaN factor cannot slip through the limits.
  const double max_span = std::fmax(std::fmin(static_cast<double>(t->frames) / t->rate, kMaxSpanSecs), kMinSpanSecs);
  const double span = std::fmax(std::fmin(factor * view.span, max_span), kMinSpanSecs);
  // The anchor keeps its place on the screen; in double precision, so it
  // moves by less than a frame.
  const double start = static_cast<double>(view.start);
  const double shown = view.span * t->rate;
  const double playhead = static_cast<double>(app.playhead.peek());
  const double anchor = start <= playhead && playhead < start + shown ? playhead : start + 0.5 * shown;
  const double new_start = anchor - (anchor - start) / shown * span * t->rate;
  view.start = std::min(saturate_cast<uint64_t>(std::fmax(new_start, 0.0)), saturating_sub(t->frames, t->frames_of(span)));
  view.span = span;
  app.view.set_if_changed(view);
}

void pan_view(App app, int64_t delta) {
  const auto t = timeline(app);
  if (!t) return;
  ViewWindow view = app.view.peek();
  const uint64_t max_start = saturating_sub(t->frames, t->frames_of(view.span));
  const uint64_t moved =
      delta < 0 ? saturating_sub(view.start, magnitude(delta)) : saturating_add(view.start, magnitude(delta));
  view.start = std::min(moved, max_start);
  app.view.set_if_changed(view);
}

void toggle_preview_cuts(App app) { app.preview_cuts.set(!app.preview_cuts.peek()); }

std::vector<FrameRange> skip_ranges(App app) {
  if (!app.preview_cuts.read()) return {};
  const auto name = current_name(app);
  if (!name) return {};
  const auto& recordings = app.cutlist.read().recordings;
  auto found = recordings.find(*name);
  if (found == recordings.end()) return {};
  // The open end stands for the recording's end, whatever its length.
  return found->second.cut_ranges(kFrameMax);
}

void toggle_flag(App app) {
  const auto name = current_name(app);
  if (!name) return;
  if (app.cutlist.peek().recordings.count(*name)) {
    app.cutlist.update([&](Cutlist& cutlist) {
      RecordingStatus& status = cutlist.recordings.at(*name).status;
      status = status == RecordingStatus::Flagged ? RecordingStatus::InProgress : RecordingStatus::Flagged;
    });
  }
  // A discrete action: it saves even when nothing changed.
  mark_dirty(app);
  save_cutlist(app);
}

void fit_sidebar(App app) {
  const auto& files = app.files.peek();
  size_t longest = 0;
  for (const auto& path : files) longest = std::max(longest, char_count(file_name_string(path)));
  const double width = files.empty() ? kSidebarEmpty : kSidebarBase + kSidebarPerChar * static_cast<double>(longest);
  const double fitted = std::clamp(width, kMinSidebarWidth, kMaxSidebarWidth);
  app.sidebar_width.set(fitted);
  app.resizing_sidebar.set(false);
  save_sidebar_width(fitted);
}

}  // namespace sonivera
