/*
 * Tests how an edit's splits, silences and left-out tracks combine into track spans, and what is
 * derived from them: the ranges to cut, the titles shown, the titles applied from a list and the
 * plan for a cleaned copy. make_edit builds the edits from times in seconds, turned into frames at
 * 48000 a second. Span is a flat form of a track span that tables can list and failures can print.
 * A track counts as kept only if it is not dropped and something of it remains after the cuts.
 */
#include <gtest/gtest.h>

#include "core/tracks.h"

namespace sonivera {

// Found by argument lookup, so failures print the ranges.
static void PrintTo(const FrameRange& r, std::ostream* os) { *os << "(" << r.start << ", " << r.end << ")"; }

namespace {

constexpr uint64_t kRate = 48000;
// The cast drops any fraction of a frame. The times used here are whole or quarter seconds, so
// they convert exactly: 58.25 gives 2796000.
constexpr uint64_t secs(double s) { return static_cast<uint64_t>(s * kRate); }

// The part of a TrackSpan that the tables compare, with the result of kept() stored as a value.
// Index, title and drop flag have a test of their own.
struct Span {
  uint64_t start, end, keep_start, keep_end;
  bool kept;
  bool operator==(const Span&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Span& s) {
  return os << "{" << s.start << ", " << s.end << ", keep " << s.keep_start << ".." << s.keep_end
            << (s.kept ? ", kept}" : ", not kept}");
}

// Splits and silences go in just as listed, without sorting, so cases can also build edits that
// are out of order. The numbers in dropped are track indexes, not split indexes.
RecordingEdit make_edit(std::vector<uint64_t> splits, std::vector<Silence> silences = {},
                        std::vector<size_t> dropped = {}) {
  RecordingEdit e;
  for (uint64_t at : splits) e.splits.push_back({at, SplitState::Confirmed, std::nullopt, {}});
  e.silences = std::move(silences);
  // Track 0 is the head and track i begins at split i - 1.
  for (size_t i : dropped) (i == 0 ? e.head : e.splits[i - 1].track).drop = true;
  return e;
}

std::vector<Span> spans_of(const RecordingEdit& e, uint64_t length) {
  std::vector<Span> out;
  for (const TrackSpan& t : e.tracks(length)) out.push_back({t.start, t.end, t.keep_start, t.keep_end, t.kept()});
  return out;
}

TEST(Tracks, SpansAndCutRanges) {
  const uint64_t L = secs(300);
  struct Case {
    const char* name;
    RecordingEdit edit;
    uint64_t length;
    // When a cut covers a whole track, what is left collapses to an empty range at the track's
    // end. For the track 60..70 under the silence 55..75, the start would move to 75 and the end
    // to 55, which gives 70..70, not kept.
    std::vector<Span> spans;
    // What lies outside the kept ranges, with touching pieces joined: the tail 58..60, the
    // left-out track 60..120 and the lead 120..122 come out as the single cut 58..122. Empty
    // tracks add nothing.
    std::vector<FrameRange> cuts;
  };
  // Silences marked true are ignored here; the others move the track edges they contain. A start
  // moves to the silence's end if silence start <= edge < silence end, an end moves to the
  // silence's start if silence start < edge <= silence end. With a split at 100 and a silence
  // 100..110, the track before therefore stays as it is and the track after starts at 110.
  const Case cases[] = {
      {"no splits: the whole recording", make_edit({}), L, {{0, L, 0, L, true}}, {}},
      {"all silence up to the end marker", make_edit({}, {{0, kFrameMax, false}}), L,
       {{0, L, L, L, false}}, {{0, L}}},
      {"edges exactly at a silence's bounds are not moved",
       make_edit({secs(100)}, {{secs(10), secs(20), false}, {secs(100), secs(110), false}}), L,
       // track 0 ends where the second silence starts; track 1 starts at its start (inside)
       {{0, secs(100), 0, secs(100), true}, {secs(100), L, secs(110), L, true}},
       {{secs(100), secs(110)}}},
      {"a track starting at a silence's end is not moved",
       make_edit({secs(100)}, {{secs(90), secs(100), false}}), L,
       {{0, secs(100), 0, secs(90), true}, {secs(100), L, secs(100), L, true}}, {{secs(90), secs(100)}}},
      {"a cut silence across a split is cut on both sides",
       make_edit({secs(60)}, {{secs(58.25), secs(61.75), false}}), L,
       {{0, secs(60), 0, secs(58.25), true}, {secs(60), L, secs(61.75), L, true}},
       {{secs(58.25), secs(61.75)}}},
      {"a kept silence stays in its tracks", make_edit({secs(60)}, {{secs(58.25), secs(61.75), true}}), L,
       {{0, secs(60), 0, secs(60), true}, {secs(60), L, secs(60), L, true}}, {}},
      {"a silence inside a track cuts nothing", make_edit({secs(60)}, {{secs(20), secs(30), false}}), L,
       {{0, secs(60), 0, secs(60), true}, {secs(60), L, secs(60), L, true}}, {}},
      {"a left-out track and the silences beside it merge into one cut",
       make_edit({secs(60), secs(120)}, {{secs(58), secs(62), false}, {secs(118), secs(122), false}}, {1}), L,
       {{0, secs(60), 0, secs(58), true},
        {secs(60), secs(120), secs(62), secs(118), false},
        {secs(120), L, secs(122), L, true}},
       {{secs(58), secs(122)}}},
      {"splits beyond the length give empty tracks at the end", make_edit({secs(100), secs(400), secs(500)}), L,
       {{0, secs(100), 0, secs(100), true}, {secs(100), L, secs(100), L, true}, {L, L, L, L, false},
        {L, L, L, L, false}},
       {}},
      {"a silence to the end marker cuts the tail of the known length",
       make_edit({secs(100)}, {{secs(290), kFrameMax, false}}), L,
       {{0, secs(100), 0, secs(100), true}, {secs(100), L, secs(100), secs(290), true}}, {{secs(290), L}}},
      {"unknown length: the end marker is the last track's end",
       make_edit({secs(100)}, {{secs(290), kFrameMax, false}}), kFrameMax,
       {{0, secs(100), 0, secs(100), true}, {secs(100), kFrameMax, secs(100), secs(290), true}},
       {{secs(290), kFrameMax}}},
      {"a leading silence is cut from the first track", make_edit({}, {{0, secs(2), false}}), L,
       {{0, L, secs(2), L, true}}, {{0, secs(2)}}},
      {"a dropped head is cut as a whole", make_edit({secs(60)}, {}, {0}), L,
       {{0, secs(60), 0, secs(60), false}, {secs(60), L, secs(60), L, true}}, {{0, secs(60)}}},
      {"a silence covering a whole middle track empties it",
       make_edit({secs(60), secs(70)}, {{secs(55), secs(75), false}}), L,
       {{0, secs(60), 0, secs(55), true},
        {secs(60), secs(70), secs(70), secs(70), false},
        {secs(70), L, secs(75), L, true}},
       {{secs(55), secs(75)}}},
      {"splits out of order still give well-formed spans", make_edit({secs(100), secs(50)}), L,
       {{0, secs(100), 0, secs(100), true}, {secs(100), secs(100), secs(100), secs(100), false},
        {secs(50), L, secs(50), L, true}},
       {}},
      {"unordered silences: the first matching one in list order",
       make_edit({secs(60)}, {{secs(59), secs(61), false}, {secs(10), secs(20), false}, {secs(58), secs(63), false}}), L,
       {{0, secs(60), 0, secs(59), true}, {secs(60), L, secs(61), L, true}}, {{secs(59), secs(61)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(spans_of(c.edit, c.length), c.spans);
    EXPECT_EQ(c.edit.cut_ranges(c.length), c.cuts);
  }
}

TEST(Tracks, SpansCarryTheirIndexAndCopiesOfTheirMeta) {
  RecordingEdit e = make_edit({secs(60), secs(120)}, {}, {1});
  e.head.title = "Intro";
  e.splits[1].track.title = "Outro";
  const auto spans = e.tracks(kFrameMax);
  ASSERT_EQ(spans.size(), 3u);
  for (size_t i = 0; i < spans.size(); ++i) EXPECT_EQ(spans[i].index, i);
  EXPECT_EQ(spans[0].title, "Intro");
  EXPECT_FALSE(spans[0].drop);
  EXPECT_TRUE(spans[1].drop);
  EXPECT_FALSE(spans[1].kept());

  // Spans kept across edits that move the splits' storage still read what
  // the edit said when they were made.
  for (uint64_t at = 1; at <= 40; ++at) e.insert_split({secs(150) + at, SplitState::Suggested, std::nullopt, {"x"}});
  e.remove_split(0);
  // Replacing the whole edit destroys the titles the spans were made from, so a span that only
  // referred to them would fail the checks below.
  e = RecordingEdit{};
  EXPECT_EQ(spans[0].title, "Intro");
  EXPECT_EQ(spans[2].title, "Outro");
  EXPECT_EQ(spans[2].start, secs(120));
}

TEST(Tracks, TrackTitles) {
  using Titles = std::vector<std::optional<std::string>>;
  struct Case {
    const char* name;
    RecordingEdit edit;
    uint64_t length;
    // No value stands for a track without text: an untitled one that is left out, or one that is
    // empty at this length.
    Titles expected;
  };
  RecordingEdit titled = make_edit({secs(60)});
  titled.head.title = "  Intro \t";
  RecordingEdit dropped_titled = make_edit({secs(60), secs(120)}, {}, {0, 1});
  dropped_titled.head.title = "Gone";
  RecordingEdit blank = make_edit({secs(60)});
  blank.head.title = "\u3000 \u00a0";  // white space alone counts as untitled
  // Titled tracks use up a number as well: "Intro" is number 1, so the next untitled track reads
  // "Track 2". Left-out tracks use none, so after two of them the third track is "Track 1".
  const Case cases[] = {
      {"trimmed title, then the kept number", titled, kFrameMax, {"Intro", "Track 2"}},
      {"left-out tracks keep a title but take no number", dropped_titled, kFrameMax, {"Gone", std::nullopt, "Track 1"}},
      {"white space alone is untitled", blank, kFrameMax, {"Track 1", "Track 2"}},
      {"empty tracks beyond the end get no text", make_edit({secs(100), secs(400)}), secs(300),
       {"Track 1", "Track 2", std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.edit.track_titles(c.length), c.expected);
  }
}

TEST(Tracks, ApplyTitlesFillsKeptTracksInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> titles;
    // How many titles found a track, not how many were passed: five titles for three kept tracks
    // give 3.
    size_t given;
    std::vector<std::string> head_then_splits;
  };
  const Case cases[] = {
      {"more titles than kept tracks", {"a", "b", "c", "d", "e"}, 3, {"a", "old", "b", "c"}},
      {"fewer titles", {"a", "b"}, 2, {"a", "old", "b", ""}},
      {"no titles", {}, 0, {"", "old", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Track 1 is left out and keeps its title.
    RecordingEdit e = make_edit({secs(60), secs(120), secs(180)}, {}, {1});
    e.splits[0].track.title = "old";
    EXPECT_EQ(e.apply_titles(c.titles), c.given);
    std::vector<std::string> got = {e.head.title};
    for (const Split& s : e.splits) got.push_back(s.track.title);
    EXPECT_EQ(got, c.head_then_splits);
    EXPECT_TRUE(e.splits[0].track.drop);
  }
}

TEST(Tracks, ApplyTitlesSkipsTracksEmptiedByCuts) {
  // The middle track lies wholly inside a cut silence.
  RecordingEdit e = make_edit({secs(60), secs(70)}, {{secs(55), secs(75), false}});
  // No length is passed, yet the cut 55..75 alone empties the track 60..70. It is skipped without
  // using up a title, so "two" lands on the third track and "three" is left over.
  EXPECT_EQ(e.apply_titles({"one", "two", "three"}), 2u);
  EXPECT_EQ(e.head.title, "one");
  EXPECT_EQ(e.splits[0].track.title, "");
  EXPECT_EQ(e.splits[1].track.title, "two");
}

TEST(Tracks, CleanedCopyJoinsKeptParts) {
  RecordingEdit e = make_edit({secs(60), secs(120), secs(400)},
                              {{secs(58), secs(62), false}, {secs(200), secs(210), false}}, {0});
  // Status, split state and silence length are set to values the new edit must not take over,
  // while the detection settings must carry over.
  e.status = RecordingStatus::Done;
  e.detect.threshold_db = -40.0f;
  e.head.title = "Dropped head";
  e.splits[0].track.title = " Second ";
  e.splits[1].state = SplitState::Suggested;
  e.splits[1].silence_secs = 2.5f;
  e.splits[1].track.title = "Third";

  // The silence 200..210 lies inside the last track, touches neither of its edges and so stays in
  // the copy. The two kept ranges meet at 120 but are listed apart, one for each track.
  const CleanedCopyPlan plan = e.cleaned_copy(secs(300));
  // Track 1 keeps 62..120, track 2 keeps 120..300; the split at 400 is empty.
  EXPECT_EQ(plan.keep, (std::vector<FrameRange>{{secs(62), secs(120)}, {secs(120), secs(300)}}));

  RecordingEdit expected;
  expected.status = RecordingStatus::Todo;
  expected.detect = e.detect;
  // Both detection flags are set in the new edit, and its silence list is empty although the
  // source has two silences.
  expected.detected = true;
  expected.silences_detected = true;
  expected.head.title = " Second ";  // not trimmed
  // Split positions count in the joined copy. It begins at second 62 of the recording, so the
  // track from 120 starts at second 58. The suggested split comes out confirmed.
  expected.splits.push_back({secs(120) - secs(62), SplitState::Confirmed, std::nullopt, {"Third", false}});
  EXPECT_EQ(plan.edit, expected);
}

TEST(Tracks, CleanedCopyWithNothingKept) {
  RecordingEdit e = make_edit({secs(60)}, {}, {0, 1});
  e.head.title = "x";
  const CleanedCopyPlan plan = e.cleaned_copy(secs(300));
  EXPECT_TRUE(plan.keep.empty());
  // With no kept track to take a title from, the new head is blank and does not inherit "x".
  EXPECT_EQ(plan.edit.head, TrackMeta{});
  EXPECT_TRUE(plan.edit.splits.empty());
  EXPECT_TRUE(plan.edit.silences.empty());
}

TEST(Tracks, CleanedCopyOfAllSilenceToTheEndMarker) {
  RecordingEdit e = make_edit({}, {{0, kFrameMax, false}});
  EXPECT_TRUE(e.cleaned_copy(kFrameMax).keep.empty());
  // A silence that ends at the marker covers a known length too, so ten seconds are cut as fully
  // as an unknown length.
  EXPECT_TRUE(e.cleaned_copy(secs(10)).keep.empty());
}

}  // namespace
}  // namespace sonivera
