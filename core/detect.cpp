#include "core/detect.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include "core/saturate.h"

namespace sonivera {
namespace {

struct Run {
  uint64_t start = 0;  // first silent block
  uint64_t end = 0;    // first block after the run
};

uint64_t min_run_blocks(const DetectParams& params, uint32_t rate, uint64_t hop) {
  const double blocks = std::ceil(double(params.min_silence_secs) * double(rate) / double(hop));
  return std::max<uint64_t>(1, saturate_cast<uint64_t>(blocks));
}

// Calls `use` for every silent run of at least `min_run` blocks, in order.
// A NaN level compares false and so is never silent.
template <class Use>
void for_each_run(std::span<const float> levels, float threshold_db, uint64_t min_run, Use use) {
  const uint64_t n = levels.size();
  uint64_t i = 0;
  while (i < n) {
    if (!(levels[i] < threshold_db)) {
      ++i;
      continue;
    }
    const uint64_t start = i;
    while (i < n && levels[i] < threshold_db) ++i;
    if (i - start >= min_run) use(Run{start, i});
  }
}

// ((s + e) × hop) / 2 without forming the product: 2·s·hop is even, so the
// halving only floors the (e − s)·hop part.
uint64_t run_middle(const Run& run, uint64_t hop) {
  const uint64_t len = run.end - run.start;
  const uint64_t half = saturating_add(saturating_mul(len / 2, hop), len % 2 ? hop / 2 : 0);
  return saturating_add(saturating_mul(run.start, hop), half);
}

}  // namespace

std::vector<Split> detect_splits(std::span<const float> levels, uint64_t hop,
                                 uint32_t sample_rate, const DetectParams& params) {
  std::vector<Split> splits;
  if (hop == 0) return splits;
  const uint64_t n = levels.size();
  const uint64_t min_run = min_run_blocks(params, sample_rate, hop);
  const uint64_t min_track = saturate_cast<uint64_t>(double(params.min_track_secs) * sample_rate);
  uint64_t last_run = 0;  // length in blocks of the run of splits.back()
  for_each_run(levels, params.threshold_db, min_run, [&](const Run& run) {
    // A run at either edge is lead-in or run-out, not a gap between tracks.
    if (run.start == 0 || run.end == n) return;
    const uint64_t len = run.end - run.start;
    Split candidate;
    candidate.at = run_middle(run, hop);
    candidate.state = SplitState::Suggested;
    candidate.silence_secs = float(double(len) * double(hop) / double(sample_rate));
    if (splits.empty() || candidate.at - splits.back().at >= min_track) {
      splits.push_back(std::move(candidate));
      last_run = len;
    } else if (len > last_run) {
      splits.back() = std::move(candidate);
      last_run = len;
    }
  });
  return splits;
}

std::vector<Silence> detect_silences(std::span<const float> levels, uint64_t hop,
                                     uint32_t sample_rate, const DetectParams& params) {
  std::vector<Silence> silences;
  if (hop == 0) return silences;
  const uint64_t n = levels.size();
  const uint64_t min_run = min_run_blocks(params, sample_rate, hop);
  // A quarter of a second of silence stays beside the sound it borders.
  const uint64_t margin = saturate_cast<uint64_t>(0.25 * sample_rate);
  for_each_run(levels, params.threshold_db, min_run, [&](const Run& run) {
    const uint64_t start =
        run.start == 0 ? 0 : saturating_add(saturating_mul(run.start, hop), margin);
    const uint64_t end = run.end == n ? kFrameMax
                                      : saturating_sub(saturating_mul(run.end, hop), margin);
    if (start < end) silences.push_back(Silence{start, end, false});
  });
  return silences;
}

uint64_t snap_to_quietest(std::span<const float> levels, uint64_t hop, uint32_t sample_rate,
                          uint64_t position, double radius_secs) {
  if (levels.empty() || hop == 0) return position;
  const uint64_t n = levels.size();
  const uint64_t r = saturate_cast<uint64_t>(std::ceil(double(sample_rate) * radius_secs / double(hop)));
  const uint64_t c = std::min(position / hop, n - 1);
  const uint64_t lo = saturating_sub(c, r);
  const uint64_t hi = std::min(n - 1, saturating_add(c, r));
  // Lowest level, then nearest to c, then lower index. NaN blocks never win:
  // a NaN is no measure of quiet.
  std::optional<uint64_t> best;
  for (uint64_t b = lo; b <= hi; ++b) {
    if (std::isnan(levels[b])) continue;
    if (!best || levels[b] < levels[*best] ||
        (levels[b] == levels[*best] && distance(b, c) < distance(*best, c))) {
      best = b;
    }
  }
  // Only a strictly quieter block moves the position (false for a NaN centre).
  if (!best || !(levels[*best] < levels[c])) return position;
  return saturating_add(saturating_mul(*best, hop), hop / 2);
}

void RecordingEdit::apply_detection(std::vector<Split> fresh, uint64_t tolerance) {
  std::vector<Split> old_suggestions;
  std::vector<Split> merged;  // confirmed splits first, then the accepted new ones
  for (Split& s : splits) {
    (s.state == SplitState::Suggested ? old_suggestions : merged).push_back(std::move(s));
  }
  const size_t confirmed_count = merged.size();
  auto near = [tolerance](uint64_t a, uint64_t b) { return distance(a, b) < tolerance; };
  // Both lists are in increasing order, so the splits within tolerance of a
  // position start at the first one not a whole tolerance below it.
  auto first_within = [tolerance](const std::vector<Split>& list, size_t count, uint64_t at) {
    return std::partition_point(list.begin(), list.begin() + count, [&](const Split& s) {
      return s.at < at && at - s.at >= tolerance;
    });
  };

  for (Split& split : fresh) {
    const auto c = first_within(merged, confirmed_count, split.at);
    if (c != merged.begin() + confirmed_count && near(c->at, split.at)) continue;
    for (auto o = first_within(old_suggestions, old_suggestions.size(), split.at);
         o != old_suggestions.end() && near(o->at, split.at); ++o) {
      if (!o->track.is_default()) {
        split.track = o->track;
        break;
      }
    }
    merged.push_back(std::move(split));
  }

  // Same result as inserting one by one with insert_split: in order of `at`,
  // and of several splits at one position the last inserted wins.
  std::stable_sort(merged.begin(), merged.end(),
                   [](const Split& a, const Split& b) { return a.at < b.at; });
  splits.clear();
  for (Split& s : merged) {
    if (!splits.empty() && splits.back().at == s.at) {
      splits.back() = std::move(s);
    } else {
      splits.push_back(std::move(s));
    }
  }
  detected = true;
}

void RecordingEdit::set_silences(std::vector<Silence> fresh) {
  // The user keeps few silences by hand; test against those only.
  std::vector<Silence> kept;
  std::copy_if(silences.begin(), silences.end(), std::back_inserter(kept),
               [](const Silence& old) { return old.keep; });
  for (Silence& s : fresh) {
    s.keep = std::any_of(kept.begin(), kept.end(), [&s](const Silence& old) {
      return old.start < s.end && s.start < old.end;
    });
  }
  silences = std::move(fresh);
  silences_detected = true;
}

}  // namespace sonivera
