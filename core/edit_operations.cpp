// The review's operations on one recording's splits and silences.
#include <algorithm>
#include <utility>

#include "core/edit_history.h"
#include "core/recording_edit.h"

namespace sonivera {
namespace {

// The number of splits at or before `position`: the index of the first split after it.
size_t splits_up_to(const std::vector<Split>& splits, uint64_t position) {
  // Relies on the splits being sorted. With splits at 100 and 200, position 100 gives 1 and
  // position 99 gives 0.
  const auto it = std::partition_point(splits.begin(), splits.end(),
                                       [position](const Split& s) { return s.at <= position; });
  return static_cast<size_t>(it - splits.begin());
}

// The first suggested split from `start` (at most the count) on, wrapping to
// 0, each split once.
std::optional<size_t> next_suggested(const std::vector<Split>& splits, size_t start) {
  const size_t n = splits.size();
  for (size_t step = 0; step < n; ++step) {
    // A `start` equal to the count wraps to 0. An empty list never enters the loop, so the
    // remainder is never taken by zero.
    const size_t i = (start + step) % n;
    if (splits[i].state == SplitState::Suggested) return i;
  }
  return std::nullopt;
}

std::optional<size_t> existing(const std::vector<Split>& splits, size_t index) {
  if (index < splits.size()) return index;
  return std::nullopt;
}

}  // namespace

RecordingEdit::SilenceHit RecordingEdit::silence_at(uint64_t position) const {
  // Sorted, disjoint silences also have rising ends, which this search needs. Outside a silence
  // the index names the next one, or the count when none follows: with [10,20) and [30,40),
  // position 20 gives {false, 1} and 35 gives {true, 1}.
  const auto it = std::partition_point(silences.begin(), silences.end(),
                                       [position](const Silence& s) { return s.end <= position; });
  const bool inside = it != silences.end() && it->start <= position;
  return {inside, static_cast<size_t>(it - silences.begin())};
}

size_t RecordingEdit::track_index_at(std::optional<size_t> current, uint64_t position) const {
  // Track 0 is the head, so split i begins track i + 1. A valid current split overrides the
  // position; a stale index falls back to it.
  if (current && *current < splits.size()) return *current + 1;
  return splits_up_to(splits, position);
}

RecordingEdit::SplitCounts RecordingEdit::split_counts() const {
  const size_t confirmed = static_cast<size_t>(std::count_if(
      splits.begin(), splits.end(), [](const Split& s) { return s.state == SplitState::Confirmed; }));
  return {confirmed, splits.size() - confirmed};
}

std::optional<size_t> RecordingEdit::nearest_split(uint64_t position, uint64_t max_distance) const {
  // Splits are strictly increasing, so only the neighbours of the position can be nearest.
  const auto after = std::partition_point(splits.begin(), splits.end(),
                                          [position](const Split& s) { return s.at < position; });
  std::optional<size_t> best;
  uint64_t best_distance = 0;
  if (after != splits.begin()) {
    best = static_cast<size_t>(after - splits.begin()) - 1;
    best_distance = position - splits[*best].at;
  }
  // The strict comparison gives a tie to the earlier split: between 100 and 200, position 150
  // picks 100. Neither subtraction can wrap, as the split before lies below the position and the
  // one after at or above it.
  if (after != splits.end() && (!best || after->at - position < best_distance)) {
    best = static_cast<size_t>(after - splits.begin());
    best_distance = after->at - position;
  }
  if (best && best_distance <= max_distance) return best;
  return std::nullopt;
}

std::optional<size_t> RecordingEdit::step_split(std::optional<size_t> current, uint64_t position,
                                                bool forward) const {
  if (current) {
    // A stale index beyond the list gives no split rather than one that does not exist.
    if (forward) return *current < splits.size() ? existing(splits, *current + 1) : std::nullopt;
    return *current > 0 ? existing(splits, *current - 1) : std::nullopt;
  }
  // Without a current split, a split exactly at the position is skipped in both directions. With
  // 100, 200 and 300 at position 200, forward gives index 2 and backward index 0.
  if (forward) return existing(splits, splits_up_to(splits, position));
  const auto before = std::partition_point(splits.begin(), splits.end(),
                                           [position](const Split& s) { return s.at < position; });
  if (before == splits.begin()) return std::nullopt;
  return static_cast<size_t>(before - splits.begin()) - 1;
}

size_t RecordingEdit::insert_split(Split split) {
  const auto it = std::partition_point(splits.begin(), splits.end(),
                                       [&split](const Split& s) { return s.at < split.at; });
  const size_t index = static_cast<size_t>(it - splits.begin());
  // Replacing a split at the same position, with its state and track, keeps positions strictly
  // increasing, as the searches here expect.
  if (it != splits.end() && it->at == split.at) {
    *it = std::move(split);
  } else {
    splits.insert(it, std::move(split));
  }
  return index;
}

std::optional<Split> RecordingEdit::take_split(size_t index) {
  if (index >= splits.size()) return std::nullopt;
  Split taken = std::move(splits[index]);
  splits.erase(splits.begin() + static_cast<std::ptrdiff_t>(index));
  return taken;
}

std::optional<size_t> RecordingEdit::remove_split(size_t index) {
  if (!take_split(index)) return std::nullopt;
  // `index` now names the split that followed the removed one.
  return next_suggested(splits, index);
}

// Taking the split out and inserting it again keeps the order, so its index may change: moving
// index 0 of 100, 200, 300 to 250 returns 1. Landing on another split replaces that one and
// shortens the list.
size_t RecordingEdit::move_split(size_t index, uint64_t position) {
  std::optional<Split> split = take_split(index);
  if (!split) return index;
  split->at = position;
  return insert_split(std::move(*split));
}

std::optional<size_t> RecordingEdit::confirm_and_next(std::optional<size_t> current,
                                                      uint64_t position) {
  if (current) {
    const size_t i = *current;
    if (i < splits.size()) splits[i].state = SplitState::Confirmed;
    // The search starts behind the split just confirmed and wraps, so earlier suggestions are
    // found too. If none is left, the following split is returned, or nothing after the last.
    const size_t next = i < splits.size() ? i + 1 : splits.size();
    if (auto found = next_suggested(splits, next)) return found;
    return existing(splits, next);
  }
  // With no current split nothing is confirmed; the call only looks for the next one to review.
  const size_t d = splits_up_to(splits, position);
  if (auto found = next_suggested(splits, d)) return found;
  return existing(splits, d);
}

// Copies all three members, so later edits leave the snapshot unchanged.
EditSnapshot RecordingEdit::snapshot() const { return EditSnapshot{head, splits, silences}; }

}  // namespace sonivera
