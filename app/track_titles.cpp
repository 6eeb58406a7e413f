/*
 * Turns title and cut commands into edits of the current recording. Where a command may come
 * without a part, current_part picks one from the app's state. The change itself runs inside
 * edit_with_undo and looks up its target in the edit handed to it, so a part or silence not found
 * there changes nothing. Opening the title editor only sets editing_title.
 */
#include "app/track_titles.h"

#include <string>
#include <vector>

#include "app/cutlist_edit.h"
#include "app/review.h"
#include "app/state.h"
#include "core/text.h"
#include "core/tracklist_parser.h"

namespace sonivera {

// With 3 splits the parts are 0 to 3, so a focused part of 3 still counts, while 4 falls through.
std::optional<size_t> current_part(App app) {
  const RecordingEdit* entry = current_entry(app);
  if (!entry) return std::nullopt;
  // A focused part left behind by removed splits gives way to the rule below.
  if (const auto focused = app.focused_part.peek(); focused && *focused <= entry->splits.size()) return focused;
  return entry->track_index_at(app.current_split.peek(), app.playhead.peek());
}

void edit_title(App app, std::optional<size_t> part) {
  if (!part) part = current_part(app);
  if (part) app.editing_title.set_if_changed(part);
}

// Text of white space alone stores an empty title.
void set_track_title(App app, size_t part, std::string_view text) {
  const std::string title(trim_white_space(text));
  edit_with_undo(app, [&](RecordingEdit& edit) {
    if (TrackMeta* meta = edit.track_meta(part)) meta->title = title;
  });
}

void toggle_part_cut(App app, std::optional<size_t> part) {
  if (!part) part = current_part(app);
  if (!part) return;
  edit_with_undo(app, [&](RecordingEdit& edit) {
    if (TrackMeta* meta = edit.track_meta(*part)) meta->drop = !meta->drop;
  });
}

void toggle_silence_cut(App app) {
  uint64_t position = app.playhead.peek();
  // A split index, not a part: with 3 splits, 3 is already out of range and the playhead's
  // position stands.
  const auto current = app.current_split.peek();
  if (const RecordingEdit* entry = current_entry(app); entry && current && *current < entry->splits.size())
    position = entry->splits[*current].at;
  edit_with_undo(app, [&](RecordingEdit& edit) {
    if (const auto hit = edit.silence_at(position); hit.inside) edit.silences[hit.index].keep = !edit.silences[hit.index].keep;
  });
}

void apply_pasted_titles(App app, std::string_view text) {
  const std::vector<std::string> titles = parse_tracklist(text);
  edit_with_undo(app, [&](RecordingEdit& edit) { edit.apply_titles(titles); });
}

}  // namespace sonivera
