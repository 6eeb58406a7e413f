/*
 * Shows how far the review of the current recording's splits has come, next to the controls for
 * detecting silence again. ReviewBar reads the entry and the current split from App and counts the
 * splits by state; current_line picks the hint and uses split_line to describe a chosen split. The
 * buttons change nothing here themselves, as each hands App to its own handler.
 */
#include "app/views/export/review_bar.h"

#include <optional>
#include <string>

#include "app/cutlist_edit.h"
#include "app/state.h"
#include "app/views/handlers/handlers.h"
#include "core/decimal_text.h"
#include "core/recording_files.h"

namespace sonivera {
namespace {

constexpr const char* kRedetectTitle = "Replace unreviewed suggestions; confirmed splits are kept";

ui::Node count(const char* cls, size_t n, const char* what) {
  return ui::span().cls(cls).children(std::to_string(n) + what);
}

// index must lie within edit.splits, which current_line checks first. The first split at frame
// 441,000 and a rate of 44,100 gives 10 s and reads "Split 1 at 00:10.000", followed by its
// details.
std::string split_line(const RecordingEdit& edit, size_t index, uint32_t rate) {
  const Split& split = edit.splits[index];
  // A damaged cache can carry a rate of 0: the split then reads 00:00.000.
  const double at = rate == 0 ? 0.0 : static_cast<double>(split.at) / static_cast<double>(rate);
  std::string line = "Split " + std::to_string(index + 1) + " at " + format_time_ms(at);
  // This length is stored with the split, while the silence below is looked up by the split's
  // position, so either part can appear without the other.
  if (split.silence_secs) line += " · " + fixed_decimal(*split.silence_secs, 1) + " s silence";
  if (const auto hit = edit.silence_at(split.at); hit.inside)
    line += edit.silences[hit.index].keep ? " · silence kept (G cuts it)" : " · silence cut (G keeps it)";
  line += split.state == SplitState::Confirmed ? " · confirmed" : " · suggested";
  return line;
}

ui::Node current_line(const RecordingEdit& edit, std::optional<size_t> current, uint32_t rate) {
  // An index past the end of the splits is treated like no current split and falls through to the
  // hints.
  if (current && *current < edit.splits.size())
    return ui::span().cls("current-split").children(split_line(edit, *current, rate));
  // Tested before the status, so a recording marked done that still has suggested splits asks for
  // their review.
  if (edit.split_counts().suggested > 0)
    return ui::span().cls("current-split dim").children("Press Tab or Enter to review the next split");
  if (edit.status == RecordingStatus::Done) return ui::span().cls("current-split ok").children("✓ Marked done");
  return ui::span().cls("current-split dim").children("All splits reviewed · ⌘Enter to mark done");
}


}  // namespace

ui::Node ReviewBar(const ScanProps& p) {
  const App app = ui::use_context<App>();
  const RecordingEdit* entry = read_current_entry(app);
  const std::optional<size_t> current = app.current_split.read();
  if (!entry) return {};
  const RecordingEdit& edit = *entry;
  // Without a scan the rate is 0, and split times then read 00:00.000.
  const uint32_t rate = p.scan ? p.scan->info.sample_rate : 0;
  // The track count below is one more than the splits and includes left-out tracks: 4 splits read
  // "5 tracks".
  const RecordingEdit::SplitCounts counts = edit.split_counts();

  return ui::div().cls("review").children(
      ui::div().cls("review-status").children(
          count("count", edit.splits.size() + 1, " tracks"), count("count ok", counts.confirmed, " confirmed"),
          count(counts.suggested > 0 ? "count todo" : "count", counts.suggested, " to review"),
          current_line(edit, current, rate)),
      ui::div().cls("detect").children(
          ui::span().cls("dim").children("Silence below"),
          attach(ui::button().children("−"), threshold_down_click(app)),
          ui::span().cls("value").children(fixed_decimal(edit.detect.threshold_db, 0) + " dB"),
          attach(ui::button().children("+"), threshold_up_click(app)),
          ui::span().cls("dim").children("for at least"),
          attach(ui::button().children("−"), min_silence_down_click(app)),
          ui::span().cls("value").children(fixed_decimal(edit.detect.min_silence_secs, 2) + " s"),
          attach(ui::button().children("+"), min_silence_up_click(app)),
          attach(ui::button().cls("primary").title(kRedetectTitle).children("Re-detect"), redetect_click(app))));
}

}  // namespace sonivera
