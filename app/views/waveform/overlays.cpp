/*
 * Renders a recording's edit entry as layers of positioned boxes over a waveform. The four layers
 * share one pattern: read the current entry, return nothing without one or for an empty range,
 * skip what lies out of view, and place the rest in percent of the range. Tracks are derived from
 * the entry's splits, so track i begins at split i - 1. Parts also needs the current track, which
 * is worked out from the focused part, the current split and the playhead and shared through a
 * memo.
 */
#include "app/views/waveform/overlays.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/cutlist_edit.h"
#include "app/state.h"
#include "app/views/percent_style.h"
#include "core/recording_edit.h"
#include "core/tracks.h"
#include "ui/runtime.h"

namespace sonivera {
namespace {

// A silence strictly inside the recording marks a track's edge only when a
// split lies strictly inside it; one touching either end always does.
const char* silence_class(const RecordingEdit& edit, const Silence& s, uint64_t e, uint64_t total) {
  const char* edge = s.keep ? "silence kept" : "silence cut";
  // A silence touching the start or the end of the recording needs no split to count as an edge.
  if (s.start == 0 || e >= total) return edge;
  // Both comparisons are strict: for a silence from 100 to 200, a split at 150 counts, while one
  // at 100 or 200 does not.
  const bool split_inside =
      std::any_of(edit.splits.begin(), edit.splits.end(), [&](const Split& split) { return s.start < split.at && split.at < e; });
  return split_inside ? edge : "silence";
}

const char* split_state_word(SplitState state) { return state == SplitState::Confirmed ? "confirmed" : "suggested"; }

}  // namespace

ui::Node Silences(const SilencesProps& p) {
  const RecordingEdit* edit = read_current_entry(ui::use_context<App>());
  if (!edit || p.start >= p.end) return {};
  std::vector<ui::Node> boxes;
  for (size_t i = 0; i < edit->silences.size(); ++i) {
    const Silence& s = edit->silences[i];
    // A silence running past the recording's end is cut to it, which also lets the edge test see
    // that it touches the end.
    const uint64_t e = std::min(p.total, s.end);
    if (!(p.start < e && s.start < p.end)) continue;
    // The key is the index in the entry, not among the visible boxes, so a silence keeps its key
    // while others scroll in or out of view.
    boxes.push_back(ui::div()
                        .key(std::to_string(i))
                        .cls(silence_class(*edit, s, e, p.total))
                        .style(range_style(s.start, e, p.start, p.end)));
  }
  return ui::fragment(std::move(boxes));
}

ui::Node Parts(const PartsProps& p) {
  const App app = ui::use_context<App>();
  // Taken before the early return, so a render makes the same hook call with or without an entry.
  const auto current = use_current_track().get();
  const RecordingEdit* edit = read_current_entry(app);
  if (!edit || p.start >= p.end) return {};
  const auto titles = edit->track_titles(p.total);
  std::vector<ui::Node> boxes;
  for (const TrackSpan& track : edit->tracks(p.total)) {
    if (!range_visible(track.start, track.end, p.start, p.end)) continue;
    // Without a current track the optional is empty and equals no index, so nothing is in focus.
    const bool focus = current == track.index;
    // A kept track gets a box just while it is in focus; a left-out one gets its box either way.
    if (!track.drop && !focus) continue;
    std::string cls, label;
    if (track.drop) {
      cls = focus ? "part cut focus" : "part cut";
      label = focus ? "✂ cut · X to keep" : "✂ cut";
    } else {
      cls = "part focus";
      // The title list may be shorter than the track list, and an entry in it may be empty; both
      // leave the label with no name before the hint.
      const auto& title = track.index < titles.size() ? titles[track.index] : std::nullopt;
      label = title.value_or("") + " · X to cut";
    }
    auto box = ui::div().key(std::to_string(track.index)).cls(cls).style(range_style(track.start, track.end, p.start, p.end));
    if (p.labels) box = std::move(box).children(ui::span().cls("part-label").children(label));
    boxes.push_back(std::move(box));
  }
  return ui::fragment(std::move(boxes));
}

ui::Node Markers(const MarkersProps& p) {
  const App app = ui::use_context<App>();
  const RecordingEdit* edit = read_current_entry(app);
  const auto current = app.current_split.read();
  if (!edit || p.start >= p.end) return {};
  std::vector<ui::Node> marks;
  for (size_t i = 0; i < edit->splits.size(); ++i) {
    const Split& split = edit->splits[i];
    // Both ends are inclusive, so a split exactly on the view's edge still gets its mark.
    if (split.at < p.start || split.at > p.end) continue;
    std::string cls = std::string("marker ") + split_state_word(split.state);
    if (current == i) cls += " current";
    marks.push_back(ui::div().key(std::to_string(i)).cls(std::move(cls)).style(point_style(frame_percent(split.at, p.start, p.end))));
  }
  return ui::fragment(std::move(marks));
}

ui::Node TrackLabels(const TrackLabelsProps& p) {
  const RecordingEdit* edit = read_current_entry(ui::use_context<App>());
  if (!edit || p.start >= p.end) return {};
  const auto titles = edit->track_titles(p.total);
  std::vector<ui::Node> labels;
  for (const TrackSpan& track : edit->tracks(p.total)) {
    if (!range_visible(track.start, track.end, p.start, p.end)) continue;
    const size_t i = track.index;
    // The first track has no split before it and takes the "start" class; the third, index 2,
    // takes its state from splits[1].
    std::string cls = i == 0 ? "track-label start"
                             : std::string("track-label ") + split_state_word(edit->splits[i - 1].state);
    std::string text = std::to_string(i + 1);
    if (i < titles.size() && titles[i]) text += " · " + *titles[i];
    labels.push_back(ui::div()
                         .key(std::to_string(i))
                         .cls("track-label-slot")
                         .style(range_style(track.start, track.end, p.start, p.end))
                         .children(ui::span().cls(std::move(cls)).title(text).children(text)));
  }
  return ui::fragment(std::move(labels));
}

std::optional<size_t> current_track(App app) {
  const RecordingEdit* edit = read_current_entry(app);
  if (!edit) return std::nullopt;
  // N splits make N + 1 tracks, so an index equal to the number of splits is still valid: with 2
  // splits, 0 to 2 pass. A focus beyond that falls through to the split and the playhead.
  // Returning here also skips reading the playhead, so its moves do not matter while a part has
  // focus.
  if (const auto focused = app.focused_part.read(); focused && *focused <= edit->splits.size()) return *focused;
  return edit->track_index_at(app.current_split.read(), app.playhead.read());
}

ui::Memo<std::optional<size_t>> use_current_track() {
  const App app = ui::use_context<App>();
  // The signals are read inside the memo rather than by the caller, which is what keeps playhead
  // moves from rendering the caller while the result stays equal.
  return ui::use_memo([app] { return current_track(app); });
}

}  // namespace sonivera
