#include "core/tracks.h"

#include <algorithm>
#include <string>

#include "core/saturate.h"
#include "core/text.h"

namespace sonivera {
namespace {

// Finds the cut silence around a track's edges. Silences from detection are
// sorted and disjoint, so at most one can hold a position and bisection finds
// it; a hand-edited list that breaks that order is searched in list order.
class CutSilences {
 public:
  explicit CutSilences(const std::vector<Silence>& silences) : silences_(silences) {
    for (size_t i = 1; i < silences.size() && ordered_; ++i) {
      ordered_ = silences[i - 1].start <= silences[i].start && silences[i - 1].end <= silences[i].start;
    }
  }

  // The first cut silence with start <= p < end.
  const Silence* holding(uint64_t p) const {
    auto matches = [p](const Silence& s) { return s.start <= p && p < s.end; };
    if (!ordered_) return first_cut(matches);
    auto it = std::upper_bound(silences_.begin(), silences_.end(), p,
                               [](uint64_t v, const Silence& s) { return v < s.start; });
    return it == silences_.begin() ? nullptr : cut_if(*(it - 1), matches);
  }

  // The first cut silence with start < p <= end.
  const Silence* ending_at_or_after(uint64_t p) const {
    auto matches = [p](const Silence& s) { return s.start < p && p <= s.end; };
    if (!ordered_) return first_cut(matches);
    auto it = std::lower_bound(silences_.begin(), silences_.end(), p,
                               [](const Silence& s, uint64_t v) { return s.start < v; });
    return it == silences_.begin() ? nullptr : cut_if(*(it - 1), matches);
  }

 private:
  static const Silence* cut_if(const Silence& s, auto&& matches) {
    return !s.keep && matches(s) ? &s : nullptr;
  }
  const Silence* first_cut(auto&& matches) const {
    for (const Silence& s : silences_) {
      if (cut_if(s, matches)) return &s;
    }
    return nullptr;
  }

  const std::vector<Silence>& silences_;
  bool ordered_ = true;
};

}  // namespace

std::string untitled_track_name(size_t number) { return "Track " + std::to_string(number); }

std::vector<TrackSpan> RecordingEdit::tracks(uint64_t length) const {
  std::vector<TrackSpan> out;
  out.reserve(splits.size() + 1);
  const CutSilences cuts(silences);
  for (size_t i = 0; i <= splits.size(); ++i) {
    TrackSpan t;
    const TrackMeta& meta = i == 0 ? head : splits[i - 1].track;
    t.index = i;
    t.title = meta.title;
    t.drop = meta.drop;
    t.start = i == 0 ? 0 : std::min(splits[i - 1].at, length);
    t.end = i < splits.size() ? std::min(splits[i].at, length) : length;
    // Splits out of order (a hand-edited file) must still give a well-formed
    // span, or every length computed as end - start would wrap.
    t.end = std::max(t.end, t.start);

    const Silence* at_start = cuts.holding(t.start);
    t.keep_start = at_start ? std::min(t.end, at_start->end) : t.start;

    const Silence* at_end = cuts.ending_at_or_after(t.end);
    t.keep_end = at_end ? std::max(t.start, at_end->start) : t.end;
    t.keep_end = std::max(t.keep_end, t.keep_start);
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<FrameRange> RecordingEdit::cut_ranges(uint64_t length) const {
  std::vector<FrameRange> out;
  auto add = [&out](uint64_t start, uint64_t end) {
    if (!out.empty() && out.back().end >= start) {
      out.back().end = std::max(out.back().end, end);
    } else {
      out.push_back({start, end});
    }
  };
  for (const TrackSpan& t : tracks(length)) {
    // A track that is not kept is cut as a whole.
    const uint64_t keep_start = t.kept() ? t.keep_start : t.end;
    const uint64_t keep_end = t.kept() ? t.keep_end : t.end;
    if (t.start < keep_start) add(t.start, keep_start);
    if (keep_end < t.end) add(keep_end, t.end);
  }
  return out;
}

CleanedCopyPlan RecordingEdit::cleaned_copy(uint64_t length) const {
  CleanedCopyPlan plan;
  RecordingEdit& copy = plan.edit;
  copy.status = RecordingStatus::Todo;
  copy.detect = detect;
  // The copy has its splits already; detecting it again would bury them.
  copy.detected = true;
  copy.silences_detected = true;

  uint64_t position = 0;  // where the next kept track begins in the copy
  for (const TrackSpan& t : tracks(length)) {
    if (!t.kept()) continue;
    if (plan.keep.empty()) {
      copy.head.title = t.title;
    } else {
      Split split;
      split.at = position;
      split.state = SplitState::Confirmed;
      split.track.title = t.title;
      copy.splits.push_back(std::move(split));
    }
    plan.keep.push_back({t.keep_start, t.keep_end});
    position = saturating_add(position, t.keep_end - t.keep_start);
  }
  return plan;
}

std::vector<std::optional<std::string>> RecordingEdit::track_titles(uint64_t length) const {
  std::vector<std::optional<std::string>> out;
  size_t kept_count = 0;
  for (const TrackSpan& t : tracks(length)) {
    if (t.kept()) ++kept_count;
    const std::string_view title = trim_white_space(t.title);
    if (!title.empty()) {
      out.emplace_back(std::string(title));
    } else if (t.kept()) {
      out.emplace_back(untitled_track_name(kept_count));
    } else {
      out.emplace_back(std::nullopt);
    }
  }
  return out;
}

TrackMeta* RecordingEdit::track_meta(size_t index) {
  if (index == 0) return &head;
  return index <= splits.size() ? &splits[index - 1].track : nullptr;
}

size_t RecordingEdit::apply_titles(const std::vector<std::string>& titles) {
  std::vector<size_t> kept;
  for (const TrackSpan& t : tracks(kFrameMax)) {
    if (t.kept()) kept.push_back(t.index);
  }
  const size_t given = std::min(kept.size(), titles.size());
  for (size_t i = 0; i < given; ++i) track_meta(kept[i])->title = titles[i];
  return given;
}

}  // namespace sonivera
