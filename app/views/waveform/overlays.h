// The layers the waveform views stack over the drawing: silences, the parts
// left out or in focus, split marks and (detail only) track labels, each
// positioned in percent of the view's visible range from `start` to `end`;
// and the current track that the parts and the track list show. Each layer
// reads the current recording's entry and draws nothing without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "ui/node.h"
#include "ui/reactive.h"

namespace sonivera {

struct App;

struct SilencesProps {
  uint64_t total = 0;  // the recording's length in frames
  uint64_t start = 0;
  uint64_t end = 0;
  bool operator==(const SilencesProps&) const = default;
};
struct PartsProps {
  uint64_t total = 0;
  uint64_t start = 0;
  uint64_t end = 0;
  bool labels = false;  // the detail view names each box
  bool operator==(const PartsProps&) const = default;
};
struct MarkersProps {
  uint64_t start = 0;
  uint64_t end = 0;
  bool operator==(const MarkersProps&) const = default;
};
struct TrackLabelsProps {
  uint64_t total = 0;
  uint64_t start = 0;
  uint64_t end = 0;
  bool operator==(const TrackLabelsProps&) const = default;
};

// div.silence ("silence cut", "silence kept" at a track's edge), by index.
ui::Node Silences(const SilencesProps& p);
// Boxes of the left-out tracks and of the current track, by track index.
ui::Node Parts(const PartsProps& p);
// div.marker per split in view, by split index.
ui::Node Markers(const MarkersProps& p);
// The number and title of every track in view, by track index.
ui::Node TrackLabels(const TrackLabelsProps& p);

// The track the user works on: App.focused_part when it names a track, else
// the track after the current split, else the one under the playhead. None
// without a current entry.
std::optional<size_t> current_track(App app);
// A memo of current_track owned by the calling component: its readers render
// again only when the track changes, not on every move of the playhead.
ui::Memo<std::optional<size_t>> use_current_track();

}  // namespace sonivera
