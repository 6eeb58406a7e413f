// What the user decided about one recording: review status, detection
// settings, splits, silences and track titles. Plain values with deep copies
// and equality; the operations on them live in detection, editing and
// track modules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/frame_range.h"

namespace sonivera {

enum class SplitState : uint8_t { Suggested, Confirmed };

enum class RecordingStatus : uint8_t { Todo, InProgress, Done, Flagged, Exported };

struct TrackMeta {
  std::string title;
  bool drop = false;

  bool is_default() const { return title.empty() && !drop; }
  bool operator==(const TrackMeta&) const = default;
};

struct DetectParams {
  float threshold_db = -45.0f;
  float min_silence_secs = 1.5f;
  float min_track_secs = 30.0f;

  bool operator==(const DetectParams&) const = default;
};

struct Split {
  uint64_t at = 0;  // first frame of the track that starts here
  SplitState state = SplitState::Suggested;
  std::optional<float> silence_secs;  // length of the silent run it was placed in
  TrackMeta track;                    // the track that starts here

  bool operator==(const Split&) const = default;
};

struct Silence {
  uint64_t start = 0;
  uint64_t end = 0;  // first frame after; kFrameMax when it runs to the end
  bool keep = false;

  bool contains(uint64_t p) const { return start <= p && p < end; }
  bool operator==(const Silence&) const = default;
};

// Defined in core/tracks.h and core/edit_history.h.
struct TrackSpan;
struct CleanedCopyPlan;
struct EditSnapshot;

struct RecordingEdit {
  RecordingStatus status = RecordingStatus::Todo;
  DetectParams detect;
  bool detected = false;
  TrackMeta head;  // the first track, from frame 0
  std::vector<Split> splits;      // strictly increasing `at`
  std::vector<Silence> silences;  // increasing, disjoint, start < end
  bool silences_detected = false;

  bool operator==(const RecordingEdit&) const = default;

  // ---- Merging a detection (detect.cpp) ----

  // Replaces the suggested splits by `fresh` (from detect_splits). New splits
  // closer than `tolerance` frames to a confirmed split are dropped; the others
  // inherit the title and drop flag of a titled old suggestion within
  // `tolerance`. Sets `detected`.
  void apply_detection(std::vector<Split> fresh, uint64_t tolerance);
  // Replaces the silences by `fresh` (from detect_silences); a new silence that
  // overlaps a kept old one stays kept. Sets `silences_detected`.
  void set_silences(std::vector<Silence> fresh);

  // ---- Edit operations and snapshots (edit_operations.cpp) ----
  // Split indexes are positions in `splits`; track k + 1 starts at split k.
  // The searches bisect, so they rely on the order invariants above.

  struct SilenceHit {
    bool inside = false;
    size_t index = 0;  // the first silence ending after the position
    bool operator==(const SilenceHit&) const = default;
  };
  struct SplitCounts {
    size_t confirmed = 0;
    size_t suggested = 0;
    bool operator==(const SplitCounts&) const = default;
  };

  SilenceHit silence_at(uint64_t position) const;
  // The track of the current split when it exists, else the track holding `position`.
  size_t track_index_at(std::optional<size_t> current, uint64_t position) const;
  SplitCounts split_counts() const;
  // The split nearest to `position` within `max_distance` (inclusive); the earlier on a tie.
  std::optional<size_t> nearest_split(uint64_t position, uint64_t max_distance) const;
  // The next or previous split, without wrapping around.
  std::optional<size_t> step_split(std::optional<size_t> current, uint64_t position,
                                   bool forward) const;
  // Inserts in order of `at`; a split already at that position is replaced.
  size_t insert_split(Split split);
  std::optional<Split> take_split(size_t index);
  // Removes a split and answers the next suggested split to review.
  std::optional<size_t> remove_split(size_t index);
  // Moves a split, keeping everything else about it; answers its new index.
  size_t move_split(size_t index, uint64_t position);
  // Confirms the current split and answers the next split to review.
  std::optional<size_t> confirm_and_next(std::optional<size_t> current, uint64_t position);
  EditSnapshot snapshot() const;

  // ---- Tracks, cut ranges and pasted titles (tracks.cpp) ----
  // `length` is the recording's length in frames, kFrameMax when unknown or
  // unlimited.

  // The title and leave-out flag of track `index` (0 the head, k + 1 the
  // track that starts at split k); none beyond the last track.
  TrackMeta* track_meta(size_t index);
  // One span per track (one more than there are splits), in order.
  std::vector<TrackSpan> tracks(uint64_t length) const;
  // What the kept tracks leave out, ascending, touching ranges merged.
  std::vector<FrameRange> cut_ranges(uint64_t length) const;
  // The kept parts joined, and the edit the cleaned copy starts with.
  CleanedCopyPlan cleaned_copy(uint64_t length) const;
  // The shown name of each track: its trimmed title, else "Track {n}" for a
  // kept track, else none.
  std::vector<std::optional<std::string>> track_titles(uint64_t length) const;
  // Gives the titles, in order, to the kept tracks; returns how many were given.
  size_t apply_titles(const std::vector<std::string>& titles);
};

}  // namespace sonivera
