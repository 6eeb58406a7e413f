// The list of the current recording's tracks under the export bar: number,
// start and length of the kept part, title (or its editor), loudness, the
// review badge of the split that starts the track, and the leave-out toggle.
// A click on a row plays its track. Each row is its own component keyed by
// the track's index, so a change of one row re-renders that row only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/views/scan_props.h"
#include "core/loudness_map.h"
#include "core/recording_edit.h"
#include "core/tracks.h"
#include "ui/node.h"

namespace sonivera {

// One track of the list.
struct TrackRow {
  TrackMeta meta;  // as stored
  size_t index = 0;
  uint64_t keep_start = 0;  // the kept part, in frames
  uint64_t keep_end = 0;
  std::string label;  // the shown name: trimmed title, else "Track {n}" when kept, else empty

  bool kept() const { return !meta.drop && keep_start < keep_end; }
  bool operator==(const TrackRow&) const = default;
};

// Spans and labels of the same edit and length, joined in track order.
std::vector<TrackRow> track_rows(const std::vector<TrackSpan>& spans,
                                 const std::vector<std::optional<std::string>>& labels);

// What one row shows. Only the row's own values, so that the rows a change
// leaves alone compare equal and are not rendered again.
struct TrackRowProps {
  TrackRow row;
  std::optional<SplitState> split;  // of the split that starts the track; none for the head
  bool current = false;
  bool editing = false;  // the title editor is open on this row
  size_t count = 0;      // tracks of the recording
  double sample_rate = 1;
  std::shared_ptr<const LoudnessMap> loudness;  // none until measured

  bool operator==(const TrackRowProps&) const = default;
};

// One row: a component that takes the App from the context.
ui::Node render_track_row(const TrackRowProps& p);

// Renders nothing without a current recording's entry in the cut list.
ui::Node TrackList(const ScanProps& p);

}  // namespace sonivera
