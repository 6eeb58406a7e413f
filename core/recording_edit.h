// What the user decided about one recording: review status, detection
// settings, splits, silences and track titles. Plain values with deep copies
// and equality; the operations on them live in detection, editing and
// track modules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/saturate.h"

namespace sonivera {

// The end of a silence that reaches the end of the recording, whatever its length.
inline constexpr uint64_t kEndOfRecording = kFrameMax;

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
  uint64_t end = 0;  // first frame after; kEndOfRecording when it runs to the end
  bool keep = false;

  bool contains(uint64_t p) const { return start <= p && p < end; }
  bool operator==(const Silence&) const = default;
};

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

  // ---- Edit operations and snapshots (edit_operations.cpp) ----

  // ---- Tracks, cut ranges and pasted titles (tracks.cpp) ----
  // The types are defined in core/tracks.h (include it to call these); the
  // elaborated `struct` names declare them here. `length` is the recording's
  // length in frames, kFrameMax when unknown or unlimited.

  // One span per track (one more than there are splits), in order.
  std::vector<struct TrackSpan> tracks(uint64_t length) const;
  // What the kept tracks leave out, ascending, touching ranges merged.
  std::vector<struct FrameRange> cut_ranges(uint64_t length) const;
  // The kept parts joined, and the edit the cleaned copy starts with.
  struct CleanedCopyPlan cleaned_copy(uint64_t length) const;
  // The shown name of each track: its trimmed title, else "Track {n}" for a
  // kept track, else none.
  std::vector<std::optional<std::string>> track_titles(uint64_t length) const;
  // Gives the titles, in order, to the kept tracks; returns how many were given.
  size_t apply_titles(const std::vector<std::string>& titles);
};

}  // namespace sonivera
