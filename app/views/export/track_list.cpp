/*
 * Builds the track list in two stages. TrackList reads the signals, joins spans with labels
 * through track_rows, and packs everything a row shows into a TrackRowProps. render_track_row then
 * makes the cells from those properties and uses the App only to build click handlers. Because
 * rows read no signal themselves, a row is rendered again when its properties stop comparing
 * equal, so any new value a row shows has to travel through them.
 */
#include "app/views/export/track_list.h"

#include <utility>

#include "app/cutlist_edit.h"
#include "app/state.h"
#include "app/views/export/title_editor.h"
#include "app/views/handlers/handlers.h"
#include "app/views/waveform/overlays.h"
#include "core/decimal_text.h"
#include "core/range_loudness.h"
#include "core/recording_files.h"

namespace sonivera {
namespace {

// While the row is edited the editor takes the whole cell. Otherwise the stored title is shown,
// then the label, then "untitled": an empty title with the label "Track 3" shows "Track 3" in the
// "empty" style.
ui::Node title_cell(App app, const TrackRowProps& p) {
  const TrackRow& row = p.row;
  if (p.editing)
    return ui::component(TitleEditor, TitleEditorProps{row.meta.title, row.label, row.index, p.count})
        .key(std::to_string(row.index));
  const bool own = !row.meta.title.empty();
  const std::string& shown = own ? row.meta.title : row.label;
  return ui::div().cls("title-cell").children(
      ui::span().cls(own ? "title" : "title empty").children(shown.empty() ? std::string("untitled") : shown),
      attach(ui::button().cls("rename").title("Rename (T)").children("✎"), track_row_title_click(app, row.index)));
}

// Each path returns exactly two cells, loudness and peak, so the columns after them keep their
// places. The ellipsis stands for a map that is not there yet, "silent" for a kept part without an
// integrated value.
std::vector<ui::Node> loudness_cells(const TrackRowProps& p) {
  auto unknown = [](const char* text) {
    std::vector<ui::Node> cells;
    cells.push_back(ui::span().cls("lufs dim").children(text));
    cells.push_back(ui::span().cls("peak"));
    return cells;
  };
  if (!p.loudness) return unknown("…");
  const RangeLoudness measured = track_loudness(*p.loudness, p.row.keep_start, p.row.keep_end);
  if (!measured.integrated) return unknown("silent");
  std::vector<ui::Node> cells;
  cells.push_back(
      ui::span().cls("lufs").title("Integrated loudness").children(fixed_decimal(*measured.integrated, 1)));
  // A NaN peak compares false: not hot.
  cells.push_back(ui::span()
                      .cls(measured.peak_db > -1.0 ? "peak hot" : "peak")
                      .title("True peak (dBTP)")
                      .children(fixed_decimal(measured.peak_db, 1)));
  return cells;
}

ui::Node badge(const std::optional<SplitState>& split) {
  if (!split) return ui::span().cls("badge").children("start");
  if (*split == SplitState::Confirmed) return ui::span().cls("badge ok").children("confirmed");
  return ui::span().cls("badge todo").children("suggested");
}

}  // namespace

std::vector<TrackRow> track_rows(const std::vector<TrackSpan>& spans,
                                 const std::vector<std::optional<std::string>>& labels) {
  std::vector<TrackRow> rows;
  rows.reserve(spans.size());
  for (const TrackSpan& span : spans) {
    std::string label;
    // The label is looked up by the span's own index, not by the loop position. An index past the
    // end or an empty entry leaves the label empty.
    if (span.index < labels.size() && labels[span.index]) label = *labels[span.index];
    rows.push_back({TrackMeta{span.title, span.drop}, span.index, span.keep_start, span.keep_end, std::move(label)});
  }
  return rows;
}

ui::Node render_track_row(const TrackRowProps& p) {
  const App app = ui::use_context<App>();
  const TrackRow& row = p.row;
  std::string cls = "track";
  if (p.current) cls += " current";
  if (!row.kept()) cls += " dropped-row";
  const double start = static_cast<double>(row.keep_start) / p.sample_rate;
  // The subtraction is done on unsigned frames before the cast, so keep_end must not lie below
  // keep_start. At 44100 frames a second, 66150 kept frames give 1.5.
  const double length = static_cast<double>(row.keep_end - row.keep_start) / p.sample_rate;
  auto toggle = ui::button().cls("drop-toggle");
  toggle = row.meta.drop ? std::move(toggle).title("Include in the export (X)").children("↺")
                         : std::move(toggle).title("Leave out of the export (X)").children("✕");
  return attach(ui::div().cls(std::move(cls)).children(
                    ui::span().cls("num").children(std::to_string(row.index + 1)),
                    ui::span().cls("t").children(format_time_ms(start)),
                    ui::span().cls("len").children(format_time(length)), title_cell(app, p), loudness_cells(p),
                    badge(p.split), attach(std::move(toggle), track_row_drop_click(app, row.index))),
                track_row_play_click(app, row.index));
}

ui::Node TrackList(const ScanProps& p) {
  const App app = ui::use_context<App>();
  // The hooks run ahead of the early return, so each render calls them in the same order, with or
  // without a recording to show.
  const auto current_track = use_current_track();
  scroll_current_track(current_track);
  const RecordingEdit* entry = read_current_entry(app);
  const auto editing = app.editing_title.read();
  const auto path = current_path(app);
  if (!entry || !path || !p.scan) return {};
  const RecordingEdit edit = *entry;
  const uint64_t frames = p.scan->info.frames;
  const std::vector<TrackRow> rows = track_rows(edit.tracks(frames), edit.track_titles(frames));
  const auto current = current_track.get();
  const auto& maps = app.loudness.read();
  const auto measured = maps.find(*path);
  // Rows share this one map, and shared pointers compare by address, so putting a new map in place
  // renders each row again.
  const std::shared_ptr<const LoudnessMap> loudness = measured == maps.end() ? nullptr : measured->second;

  std::vector<ui::Node> children;
  children.reserve(rows.size());
  for (const TrackRow& row : rows) {
    std::optional<SplitState> split;
    // Split i starts track i + 1. With two splits, row 1 takes splits[0], row 2 takes splits[1],
    // and row 0 has none.
    if (row.index > 0 && row.index <= edit.splits.size()) split = edit.splits[row.index - 1].state;
    // The current and edited tracks are optionals; an empty one equals no index, so then no row is
    // marked.
    TrackRowProps props{.row = row,
                        .split = split,
                        .current = current == row.index,
                        .editing = editing == row.index,
                        .count = rows.size(),
                        .sample_rate = static_cast<double>(p.scan->info.sample_rate),
                        .loudness = loudness};
    children.push_back(ui::component(render_track_row, std::move(props)).key(std::to_string(row.index)));
  }
  return ui::div().cls("tracks").children(std::move(children));
}

}  // namespace sonivera
