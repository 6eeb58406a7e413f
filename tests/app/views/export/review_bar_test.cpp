// The review bar inside the editor on a real App: its counts and the line of
// the current split from the cut list, and the detection steppers.
#include "app/views/export/review_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/views/editor/editor.h"
#include "support/review_app.h"
#include "support/views_app.h"

namespace sonivera {
namespace {

using testing::confirmed;
using testing::suggested;

constexpr uint32_t kRate = 48000;

struct ReviewBarView : testing::ReviewApp {
  Signal<Pane> pane{Pane::Tracks};

  void mount() {
    host.mount(ui::component(testing::ViewsOnAppRoot, testing::ViewsOnApp{app, pane, ui::component(Editor)}));
  }
  std::string text(const std::string& selector) const { return host.text(host.find(selector)); }
  // Each span becomes one string of its class and its text, so a single comparison checks order,
  // wording and colour class together.
  std::vector<std::string> status() const {
    std::vector<std::string> out;
    for (uint32_t span : host.find_all(".review .review-status span"))
      out.push_back(host.attr(span, "class").value_or("") + ": " + host.text(span));
    return out;
  }
  // The detection part's buttons in order: −, +, −, +, Re-detect.
  void press(size_t button) {
    host.click(host.find_all(".review .detect button").at(button));
    host.settle();
  }
  std::vector<std::string> values() const {
    std::vector<std::string> out;
    for (uint32_t span : host.find_all(".review .detect span.value")) out.push_back(host.text(span));
    return out;
  }
};

Split with_silence(Split split, float secs) {
  split.silence_secs = secs;
  return split;
}

TEST_F(ReviewBarView, CountsTheSplitsAndDescribesTheCurrentOneOrTheNextStep) {
  // That is 3,132,000 frames, or 65.25 s. The quarter second makes the milliseconds of the shown
  // time count.
  const uint64_t at = 65 * kRate + kRate / 4;  // 01:05.250
  // Both silences reach one second to either side of the split. The last field says whether the
  // silence is kept: with false the line reads "silence cut", with true "silence kept".
  const Silence cut{at - kRate, at + kRate, false};
  const Silence kept{at - kRate, at + kRate, true};
  struct Case {
    const char* name;
    RecordingEdit edit;
    std::optional<size_t> current;
    std::string line;  // the current split's class and text
    const char* todo_class;
  };
  auto with_status = [](RecordingEdit edit, RecordingStatus s) {
    edit.status = s;
    return edit;
  };
  // A current index past the last split reads the same as no current split. The length 2.25 lies
  // exactly between two tenths and is shown as 2.2. Of the statuses tried, Done alone changes the
  // closing line; exported and flagged recordings still offer to be marked done.
  const std::vector<Case> cases = {
      {"confirmed in a cut silence",
       testing::edit_with({suggested(kRate), confirmed(at)}, {cut}), 1,
       "current-split: Split 2 at 01:05.250 · silence cut (G keeps it) · confirmed", "count todo"},
      {"kept silence with its length",
       testing::edit_with({suggested(kRate), with_silence(suggested(at), 2.25f)}, {kept}), 1,
       "current-split: Split 2 at 01:05.250 · 2.2 s silence · silence kept (G cuts it) · suggested", "count todo"},
      {"in no silence", testing::edit_with({suggested(kRate)}, {cut}), 0,
       "current-split: Split 1 at 00:01.000 · suggested", "count todo"},
      {"from an hour on", testing::edit_with({confirmed(3725 * uint64_t{kRate})}), 0,
       "current-split: Split 1 at 1:02:05.000 · confirmed", "count"},
      {"suggestions left", testing::edit_with({suggested(kRate)}), std::nullopt,
       "current-split dim: Press Tab or Enter to review the next split", "count todo"},
      {"current past the splits", testing::edit_with({suggested(kRate)}), 1,
       "current-split dim: Press Tab or Enter to review the next split", "count todo"},
      {"nothing to review", testing::edit_with({}), std::nullopt,
       "current-split dim: All splits reviewed · ⌘Enter to mark done", "count"},
      {"exported", with_status(testing::edit_with({confirmed(kRate)}), RecordingStatus::Exported), std::nullopt,
       "current-split dim: All splits reviewed · ⌘Enter to mark done", "count"},
      {"flagged", with_status(testing::edit_with({}), RecordingStatus::Flagged), std::nullopt,
       "current-split dim: All splits reviewed · ⌘Enter to mark done", "count"},
      {"done", with_status(testing::edit_with({confirmed(kRate)}), RecordingStatus::Done), std::nullopt,
       "current-split ok: ✓ Marked done", "count"},
  };
  open(std::nullopt);
  // Two hours leave room for the split at 3725 s, the one that brings the hour into the time.
  ready(2 * 3600 * uint64_t{kRate}, kRate);
  mount();
  EXPECT_FALSE(host.find(".review")) << "no entry, no bar";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The edit and the current split are both replaced before the page settles, so the checks see
    // the two together and nothing of the previous case.
    app.cutlist.update([&](Cutlist& cutlist) { cutlist.recordings["take.wav"] = c.edit; });
    app.current_split.set(c.current);
    host.settle();
    const auto counts = c.edit.split_counts();
    EXPECT_EQ(status(), (std::vector<std::string>{
                            "count: " + std::to_string(c.edit.splits.size() + 1) + " tracks",
                            "count ok: " + std::to_string(counts.confirmed) + " confirmed",
                            std::string(c.todo_class) + ": " + std::to_string(counts.suggested) + " to review",
                            c.line}));
  }
}

TEST_F(ReviewBarView, TheSteppersChangeTheStoredParametersWithinTheirBounds) {
  RecordingEdit edit = testing::edit_with({});
  // Both values start off the steppers' grid. The threshold is shown rounded, -7.5 as -8, while
  // the stored value keeps its fraction.
  edit.detect.threshold_db = -7.5f;
  edit.detect.min_silence_secs = 0.3f;
  open(edit);
  ready(10 * kRate, kRate);
  mount();
  EXPECT_EQ(text(".review .detect"), "Silence below−-8 dB+for at least−0.30 s+Re-detect");
  EXPECT_EQ(host.attr(host.find(".review .detect button.primary"), "title"),
            "Replace unreviewed suggestions; confirmed splits are kept");
  // The readings fit a step of 3 dB with a ceiling of -6: -7.5 + 3 would be -4.5 and is held at
  // -6, and two steps down from there give -12.
  press(1);
  EXPECT_EQ(values(), (std::vector<std::string>{"-6 dB", "0.30 s"}));
  press(0);
  press(0);
  EXPECT_EQ(values(), (std::vector<std::string>{"-12 dB", "0.30 s"}));
  // The same holds for the length, with a step of 0.25 s and a floor of 0.25: 0.30 - 0.25 would be
  // 0.05 and is held at 0.25. A second press changes nothing, and one step up gives 0.50.
  press(2);
  EXPECT_EQ(values(), (std::vector<std::string>{"-12 dB", "0.25 s"}));
  press(2);
  EXPECT_EQ(values(), (std::vector<std::string>{"-12 dB", "0.25 s"}));
  press(3);
  EXPECT_EQ(values(), (std::vector<std::string>{"-12 dB", "0.50 s"}));
  EXPECT_EQ(this->edit().detect.min_track_secs, 30.0f) << "not shown, not changed";

  // A threshold another program wrote is shown rounded.
  app.cutlist.update([](Cutlist& c) { c.recordings["take.wav"].detect.threshold_db = -44.6f; });
  host.settle();
  EXPECT_EQ(values().at(0), "-45 dB");
}

TEST_F(ReviewBarView, ReDetectReplacesTheSuggestionsAndKeepsTheConfirmedSplits) {
  // Loud, then 3 s below the threshold, then loud: one split in the quiet part.
  std::vector<float> levels(20 * 40, -10.0f);
  // There are 20 levels a second, one for every 2400 frames, so the 800 levels cover 40 s and
  // indexes 600 to 659 are the seconds from 30 to 33.
  std::fill(levels.begin() + 20 * 30, levels.begin() + 20 * 33, -80.0f);
  // The suggestion at 20 s lies in the loud part, so detection has no reason to find it again and
  // its disappearance shows the replacement.
  RecordingEdit edit = testing::edit_with({confirmed(5 * kRate), suggested(20 * kRate)});
  // A split in the quiet part leaves a last track of 7 to 10 s. The minimum track length is
  // lowered to 2 s so that such a track is long enough.
  edit.detect.min_track_secs = 2;
  open(edit);
  ready(40 * kRate, kRate, levels, kRate / 20);
  // The current split is the suggestion about to be replaced. Afterwards index 1 would name a
  // different split, so the selection has to be cleared.
  app.current_split.set(1);
  mount();
  press(4);
  const auto& splits = this->edit().splits;
  ASSERT_EQ(splits.size(), 2u);
  EXPECT_EQ(splits[0], confirmed(5 * kRate));
  EXPECT_GT(splits[1].at, 30 * uint64_t{kRate});
  EXPECT_LT(splits[1].at, 33 * uint64_t{kRate});
  EXPECT_EQ(app.current_split.peek(), std::nullopt);
  EXPECT_EQ(status().back(), "current-split dim: Press Tab or Enter to review the next split");
}

TEST_F(ReviewBarView, ARateOfZeroReadsTheSplitAtZero) {
  open(testing::edit_with({suggested(1000)}));
  // Frame 1000 has no time without a rate; the line must still be rendered, with the split at
  // zero.
  ready(4000, 0);
  app.current_split.set(0);
  mount();
  EXPECT_EQ(status().back(), "current-split: Split 1 at 00:00.000 · suggested");
}

}  // namespace
}  // namespace sonivera
