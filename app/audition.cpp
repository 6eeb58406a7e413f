#include "app/audition.h"

#include <memory>
#include <optional>
#include <vector>

#include "app/cutlist_edit.h"
#include "app/playback.h"
#include "app/state.h"
#include "core/saturate.h"
#include "core/tracks.h"

namespace sonivera {
namespace {

constexpr double kMarginSecs = 3.0;

// Plays [start, stop): the playhead goes there first, before the player
// has moved, so the views do not show the old place for a tick.
void play_range(App app, uint64_t start, uint64_t stop) {
  app.playhead.set_if_changed(start);
  app.player.peek().play_range(start, stop);
}

}  // namespace

void focus_split(App app, size_t index, bool play) {
  const RecordingEdit* entry = current_entry(app);
  if (!entry || index >= entry->splits.size()) return;
  const uint64_t at = entry->splits[index].at;
  app.current_split.set_if_changed(index);
  app.focused_part.set_if_changed(std::nullopt);
  reveal(app, at, true);
  if (!play) return;
  const auto scan = current_scan(app);
  if (!scan) return;
  const uint64_t margin = saturate_cast<uint64_t>(kMarginSecs * double(scan->info.sample_rate));
  // The stop may lie past the end: the player stops there by itself.
  play_range(app, saturating_sub(at, margin), saturating_add(at, margin));
}

void listen_again(App app) {
  if (const auto current = app.current_split.peek()) {
    focus_split(app, *current, true);
    return;
  }
  const RecordingEdit* entry = current_entry(app);
  if (!entry) return;
  if (auto nearest = entry->nearest_split(app.playhead.peek(), kFrameMax)) focus_split(app, *nearest, true);
}

void play_track(App app, size_t track) {
  const auto scan = current_scan(app);
  if (!scan) return;
  const RecordingEdit* entry = current_entry(app);
  if (!entry) return;
  const std::vector<TrackSpan> tracks = entry->tracks(scan->info.frames);
  if (track >= tracks.size()) return;
  const TrackSpan& span = tracks[track];
  // A track all inside cut silence still plays: the user asked to hear it.
  const FrameRange range = span.keep_end > span.keep_start ? FrameRange{span.keep_start, span.keep_end}
                                                           : FrameRange{span.start, span.end};
  if (track > 0) {
    focus_split(app, track - 1, false);
  } else {
    app.current_split.set_if_changed(std::nullopt);
    app.focused_part.set_if_changed(std::nullopt);
  }
  play_range(app, range.start, range.end);
  reveal(app, range.start, false);
}

}  // namespace sonivera
