#include "app/review.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/audition.h"
#include "app/cutlist_edit.h"
#include "app/opening.h"
#include "app/state.h"
#include "core/detect.h"
#include "core/saturate.h"

namespace sonivera {
namespace {

constexpr double kSnapRadiusSecs = 0.5;

// Records the state before a change as the recording's newest undo step.
void push_undo_step(App app, const std::string& name, EditSnapshot before) {
  app.histories.update([&](auto& histories) { histories[name].push(std::move(before)); });
}

// Where a split may stand: frames 1 to length − 1, so no track is empty at
// either end. A recording shorter than two frames has no such place.
std::optional<uint64_t> split_position(uint64_t frame, uint64_t length) {
  if (length < 2) return std::nullopt;
  return std::clamp<uint64_t>(frame, 1, length - 1);
}

// Moves the current split through `target` (given its `at` and the
// recording's length) in the edit frame, then follows it to its new index.
// Nothing without a current split or a finished analysis.
void move_current_split(App app, const std::function<std::optional<uint64_t>(uint64_t at, const Scan&)>& target) {
  const auto current = app.current_split.peek();
  const auto scan = current_scan(app);
  if (!current || !scan) return;
  std::optional<size_t> moved;
  edit_with_undo(app, [&](RecordingEdit& edit) {
    if (*current >= edit.splits.size()) return;
    if (auto to = target(edit.splits[*current].at, *scan)) moved = edit.move_split(*current, *to);
  });
  if (moved) app.current_split.set_if_changed(*moved);
}

}  // namespace

bool edit_with_undo(App app, const std::function<void(RecordingEdit&)>& change) {
  const auto name = current_name(app);
  std::optional<EditSnapshot> before;
  const bool current = edit_current_recording(app, [&](RecordingEdit& edit) {
    EditSnapshot taken = edit.snapshot();
    change(edit);
    if (!(edit.snapshot() == taken)) before = std::move(taken);
  });
  if (!current) return false;
  if (before) push_undo_step(app, *name, std::move(*before));
  // Discrete edits write even when nothing changed.
  save_cutlist(app);
  return true;
}

void confirm_split(App app) {
  const uint64_t playhead = app.playhead.peek();
  const auto current = app.current_split.peek();
  std::optional<size_t> next;
  edit_with_undo(app, [&](RecordingEdit& edit) { next = edit.confirm_and_next(current, playhead); });
  if (next) focus_split(app, *next, true);
}

void delete_split(App app) {
  const auto current = app.current_split.peek();
  if (!current) return;
  std::optional<size_t> next;
  edit_with_undo(app, [&](RecordingEdit& edit) { next = edit.remove_split(*current); });
  app.current_split.set_if_changed(std::nullopt);
  app.focused_part.set_if_changed(std::nullopt);
  if (next) focus_split(app, *next, true);
}

void add_split(App app) {
  const auto scan = current_scan(app);
  const uint64_t playhead = app.playhead.peek();
  if (!scan || playhead == 0 || playhead >= scan->info.frames) return;
  std::optional<size_t> added;
  Split split;
  split.at = playhead;
  split.state = SplitState::Confirmed;
  edit_with_undo(app, [&](RecordingEdit& edit) { added = edit.insert_split(std::move(split)); });
  if (!added) return;
  app.current_split.set_if_changed(*added);
  // The part that ends at the new split: the one a title or a cut acts on.
  app.focused_part.set_if_changed(*added);
}

void snap_split(App app) {
  move_current_split(app, [](uint64_t at, const Scan& scan) -> std::optional<uint64_t> {
    return snap_to_quietest(scan.loudness.levels, scan.loudness.hop, scan.info.sample_rate, at, kSnapRadiusSecs);
  });
}

void nudge_split(App app, double seconds) {
  move_current_split(app, [seconds](uint64_t at, const Scan& scan) {
    // Truncated toward zero and saturating; NaN moves nothing.
    const uint64_t offset = saturate_cast<uint64_t>(std::fabs(seconds) * double(scan.info.sample_rate));
    const uint64_t moved = seconds < 0 ? saturating_sub(at, offset) : saturating_add(at, offset);
    return split_position(moved, scan.info.frames);
  });
}

void step_split(App app, bool forward) {
  const RecordingEdit* entry = current_entry(app);
  if (!entry) return;
  if (auto next = entry->step_split(app.current_split.peek(), app.playhead.peek(), forward))
    focus_split(app, *next, true);
}

std::optional<size_t> split_near(App app, uint64_t frame, uint64_t max_distance) {
  const RecordingEdit* entry = current_entry(app);
  if (!entry) return std::nullopt;
  return entry->nearest_split(frame, max_distance);
}

void begin_split_drag(App app, size_t index) {
  const RecordingEdit* entry = current_entry(app);
  if (!entry) return;
  app.split_drag.set(SplitDrag{entry->snapshot()});
  app.current_split.set_if_changed(index);
}

void drag_split(App app, uint64_t frame) {
  const auto current = app.current_split.peek();
  const auto scan = current_scan(app);
  if (!current || !scan) return;
  const auto target = split_position(frame, scan->info.frames);
  if (!target) return;
  size_t moved = *current;
  // Only the dirty mark: the tick writes once the moves pause.
  if (edit_current_recording(app, [&](RecordingEdit& edit) { moved = edit.move_split(*current, *target); }))
    app.current_split.set_if_changed(moved);
}

void end_split_drag(App app) {
  auto drag = app.split_drag.peek();
  if (!drag) return;
  app.split_drag.set(std::nullopt);
  const RecordingEdit* entry = current_entry(app);
  if (!entry || entry->snapshot() == drag->start) return;
  // The state before the first move: the whole drag is one step.
  push_undo_step(app, *current_name(app), std::move(drag->start));
  mark_dirty(app);
  save_cutlist(app);
}

void undo_redo(App app, bool undo) {
  const auto name = current_name(app);
  if (!name) return;
  const auto& histories = app.histories.peek();
  const auto history = histories.find(*name);
  if (history == histories.end() ||
      (undo ? history->second.undo_steps : history->second.redo_steps).empty())
    return;  // nothing to restore: nothing marked, nothing written
  std::optional<EditHistory::Restored> restored;
  app.histories.update([&](auto& all) {
    EditHistory& steps = all[*name];
    app.cutlist.update([&](Cutlist& cutlist) {
      RecordingEdit& edit = cutlist.entry(*name);
      restored = undo ? steps.undo(edit) : steps.redo(edit);
    });
  });
  if (!restored) return;
  app.focused_part.set_if_changed(std::nullopt);
  mark_dirty(app);
  save_cutlist(app);
  if (restored->first_changed_split) {
    focus_split(app, *restored->first_changed_split, false);
    return;
  }
  const RecordingEdit* entry = current_entry(app);
  const auto current = app.current_split.peek();
  if (!entry || !current || *current < entry->splits.size()) return;
  app.current_split.set(entry->splits.empty() ? std::nullopt : std::optional<size_t>(entry->splits.size() - 1));
}

void mark_done(App app) {
  // Status is no part of a snapshot: no undo step.
  edit_current_recording(app, [](RecordingEdit& edit) { edit.status = RecordingStatus::Done; });
  save_cutlist(app);
  step_recording(app, +1);
}

}  // namespace sonivera
