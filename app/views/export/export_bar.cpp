/*
 * Works out what an export of the current recording would write and shows it beside the settings.
 * ExportBar plans the tracks from the cut list entry and gets the source's facts from
 * source_format; from these come the size estimate, the loudness figure, the notes and which
 * selectors are locked. It derives all this afresh on each render. The recording's file name finds
 * its cut list entry and export state, but its full path finds its loudness map.
 */
#include "app/views/export/export_bar.h"

#include <cmath>
#include <optional>
#include <variant>
#include <vector>

#include "app/state.h"
#include "app/views/editor/editor.h"
#include "app/views/export/export_selectors.h"
#include "app/views/handlers/handlers.h"
#include "audio/denoise.h"
#include "audio/track_export.h"
#include "core/decimal_text.h"
#include "core/range_loudness.h"
#include "core/recording_files.h"
#include "core/saturate.h"
#include "core/track_plan.h"

namespace sonivera {
namespace {

constexpr const char* kAbTitle = "Loop 12 s from the playhead and switch between the original and this format (A)";
constexpr const char* kLoudnessFigureTitle = "Integrated loudness and true peak of the tracks being exported";

// A damaged cache can carry a rate of 0; it makes no length rather than an
// infinite one.
double seconds_of(uint64_t frames, uint32_t rate) {
  return rate == 0 ? 0.0 : static_cast<double>(frames) / static_cast<double>(rate);
}

// Bytes per second of audio when the source's facts name no rate.
uint32_t computed_kbps(const SourceInfo& info) {
  // The result is in kilobits: 1,000,000 bytes over 50 s give 1,000,000 × 8 / 1000 / 50 = 160.
  // Counting at least one second keeps a tiny clip from showing a huge rate, and fmax also returns
  // 1.0 for the NaN that 0 frames at a rate of 0 produce.
  const double seconds = std::fmax(static_cast<double>(info.frames) / static_cast<double>(info.sample_rate), 1.0);
  return saturate_cast<uint32_t>(static_cast<double>(info.bytes) * 8.0 / 1000.0 / seconds);
}

ui::Node dim(std::string text) { return ui::span().cls("dim").children(std::move(text)); }

ui::Node ab_button(App app, const Profile& profile) {
  // The MP3 profiles show the button at full strength, the lossless ones dim it but leave it
  // clickable, and Original disables it.
  const bool mp3 = profile.is<Profile::Mp3Vbr>() || profile.is<Profile::Mp3Cbr>();
  return attach(ui::button()
                    .title(kAbTitle)
                    .cls(mp3 ? "ab-button" : "ab-button dim")
                    .flag_attr("disabled", profile.is<Profile::Original>())
                    .children("A/B", ui::el("kbd").children("A")),
                ab_click(app));
}

// " → {stem}/*.{ext}": where the files go and what they are.
std::string target_text(const std::filesystem::path& path, const Profile& profile, bool video, bool byte_copy) {
  std::string extension;
  if (video) {
    extension = "mp4";
  } else if (byte_copy) {
    extension = file_extension_string(path);
    if (extension.empty()) extension = "mp3";
  } else if (profile.is<Profile::Wav16>()) {
    extension = "wav";
  } else if (profile.is<Profile::Mp3Vbr>() || profile.is<Profile::Mp3Cbr>()) {
    extension = "mp3";
  } else {
    extension = "flac";  // Flac, and Original where the bytes cannot be copied
  }
  return " → " + file_stem_string(path) + "/*." + extension;
}

ui::Node loudness_figure(const std::shared_ptr<const LoudnessMap>& map, const std::vector<PlannedTrack>& plan) {
  // A missing map means there is no measurement yet, while a map that yields no integrated value
  // draws nothing at all.
  if (!map) return dim("measuring loudness…");
  // Only the planned tracks are measured, so left-out parts do not weigh on the figure.
  std::vector<FrameRange> ranges;
  for (const PlannedTrack& track : plan) ranges.push_back({track.start, track.end});
  const RangeLoudness measured = range_loudness(*map, ranges);
  if (!measured.integrated) return {};
  // The limit itself is not hot: a peak of exactly -1.0 stays plain, while -0.96 is marked
  // although it prints as -1.0.
  return ui::span()
      .title(kLoudnessFigureTitle)
      .cls(measured.peak_db > -1.0 ? "loud hot" : "loud")
      .children(fixed_decimal(*measured.integrated, 1) + " LUFS · peak " + fixed_decimal(measured.peak_db, 1) +
                " dBTP");
}

ui::Node state_span(App app, const ExportState* state, bool video) {
  if (!state) return {};
  // std::visit needs a case for each alternative, so a new export state does not compile until it
  // gets its text here.
  struct {
    App app;
    bool video;
    ui::Node operator()(const export_state::Queued&) const { return dim("Queued…"); }
    ui::Node operator()(const export_state::Measuring&) const { return dim("Measuring loudness…"); }
    ui::Node operator()(const export_state::LearningNoise&) const { return dim("Learning the background noise…"); }
    ui::Node operator()(const export_state::InstallingFfmpeg& s) const {
      return dim("Installing ffmpeg for video export… " + whole_percent(s.fraction) + "%");
    }
    // s.track counts from 0, so the text adds 1: track 2 of 8 reads 3/8. The bar uses the
    // uncorrected number, because only the tracks before it are finished.
    ui::Node operator()(const export_state::Exporting& s) const {
      return ui::fragment(
          {dim("Exporting " + std::to_string(saturating_add(s.track, 1)) + "/" + std::to_string(s.of) + "…"),
           ui::div().cls("progress small").children(
               ui::div().style("width: " + progress_width(s.track, s.of, s.fraction) + "%"))});
    }
    ui::Node operator()(const export_state::Done& s) const {
      return ui::fragment({ui::span().cls("ok").children("✓ Exported " + std::to_string(s.count) +
                                                         (video ? " clips" : " tracks")),
                           attach(ui::button().children("Show in Finder"), show_folder_click(app, s.folder))});
    }
    ui::Node operator()(const export_state::Failed& s) const {
      return ui::span().cls("bad").title(s.message).children("Export failed");
    }
    ui::Node operator()(const export_state::Cancelled&) const { return dim("Export cancelled"); }
  } render{app, video};
  return std::visit(render, *state);
}

ui::Node warnings(const std::vector<std::string>& advice) {
  // Returns no node rather than an empty box under the bar.
  if (advice.empty()) return {};
  std::vector<ui::Node> notes;
  for (size_t i = 0; i < advice.size(); ++i)
    notes.push_back(ui::div().key(std::to_string(i)).children("⚠ " + advice[i]));
  return ui::div().cls("warnings").children(std::move(notes));
}

}  // namespace

SourceFormat source_format(const std::filesystem::path& path, const Scan& scan) {
  const SourceInfo& info = scan.info;
  SourceFormat format;
  format.rate = info.sample_rate;
  format.channels = info.channels;
  // Sources count as lossy unless the Pcm case below clears the flag, so this must be set before
  // the visit.
  format.lossy = true;
  format.copyable = can_copy_original(path, scan);
  // A variable rate goes in as its average. Unknown and NoAudio carry no rate, so it is computed
  // from file size and length. Only Pcm sets the bit depth; for the others it keeps its default.
  struct {
    SourceFormat& format;
    const SourceInfo& info;
    void operator()(const bitrate::Cbr& b) const { format.kbps = b.kbps; }
    void operator()(const bitrate::Vbr& b) const { format.kbps = b.avg; }
    void operator()(const bitrate::Pcm& b) const {
      format.kbps = b.kbps;
      format.bits = b.bits;
      format.lossy = false;
    }
    void operator()(const bitrate::Unknown&) const { format.kbps = computed_kbps(info); }
    void operator()(const bitrate::Approx& b) const { format.kbps = b.kbps; }
    void operator()(const bitrate::NoAudio&) const { format.kbps = computed_kbps(info); }
  } fill{format, info};
  std::visit(fill, info.bitrate);
  return format;
}

// The unit is chosen before rounding, so values just under a limit print as 1000: 999,999 bytes
// read "1000 kB" and 1,000,000 read "1 MB".
std::string size_text(uint64_t bytes) {
  const double b = static_cast<double>(bytes);
  if (bytes > 999'999'999) return fixed_decimal(b / 1e9, 1) + " GB";
  if (bytes > 999'999) return fixed_decimal(b / 1e6, 0) + " MB";
  return fixed_decimal(b / 1000.0, 0) + " kB";
}

// track is the number of finished tracks and fraction the part done of the running one: half of
// the second track of 8 gives (1 + 0.5) / 8 × 100 = 18.75. A total of 0 is taken as 1 to avoid
// dividing by zero.
std::string progress_width(uint64_t track, uint64_t of, float fraction) {
  const double done = static_cast<double>(track) + static_cast<double>(fraction);
  return shortest_decimal(done / static_cast<double>(of == 0 ? 1 : of) * 100.0);
}

ui::Node ExportBar(const ScanProps& p) {
  const App app = ui::use_context<App>();
  const auto path = current_path(app);
  const Cutlist& cutlist = app.cutlist.read();
  if (!path || !p.scan) return {};
  const std::string name = file_name_string(*path);
  const auto entry = cutlist.recordings.find(name);
  if (entry == cutlist.recordings.end()) return {};
  // This reference and the ones below point into state held by App or the scan and serve this
  // render only; the handlers are given app instead.
  const RecordingEdit& edit = entry->second;
  const Scan& scan = *p.scan;
  const SourceInfo& info = scan.info;
  const ExportSettings& settings = cutlist.export_settings;
  const Profile& profile = settings.profile;

  const std::vector<PlannedTrack> plan = plan_tracks(edit, info.frames, file_stem_string(*path), settings.naming);
  // Splits cut a recording into one more track than there are splits: 4 splits make 5 tracks, so a
  // plan of 3 leaves out 2.
  const size_t left_out = saturating_sub(edit.splits.size() + 1, plan.size());
  const auto& exports = app.exports.read();
  const auto found_state = exports.find(name);
  const ExportState* state = found_state == exports.end() ? nullptr : &found_state->second;
  const bool busy = state && is_busy(*state);
  const auto& maps = app.loudness.read();
  const auto found_map = maps.find(*path);
  const std::shared_ptr<const LoudnessMap> map = found_map == maps.end() ? nullptr : found_map->second;

  const SourceFormat format = source_format(*path, scan);
  // Original alone is not enough. Where the bytes cannot be copied, the target reads flac and the
  // loudness select stays open.
  const bool byte_copy = profile.is<Profile::Original>() && format.copyable;
  const bool video = is_video_path(*path);
  uint64_t kept_frames = 0;
  for (const PlannedTrack& track : plan) kept_frames = saturating_add(kept_frames, saturating_sub(track.end, track.start));
  const double kept_secs = seconds_of(kept_frames, info.sample_rate);

  std::string summary = std::to_string(plan.size());
  if (video) {
    summary += " clips";
  } else {
    // A byte copy is estimated as its share of the file: 30 of 60 minutes from a 100 MB file give
    // about 50 MB. The floor of 1e-9 guards the division when the length comes out as 0, and the
    // kept time is then 0 for a rate of 0. Other formats are estimated from the profile and the
    // kept seconds.
    const double bytes =
        byte_copy ? kept_secs * static_cast<double>(info.bytes) / std::fmax(seconds_of(info.frames, info.sample_rate), 1e-9)
                  : static_cast<double>(estimated_output_bytes(profile, format, kept_secs));
    summary += " tracks · ≈ " + size_text(saturate_cast<uint64_t>(bytes));
  }
  if (left_out != 0) summary += " · " + std::to_string(left_out) + " left out";
  summary += target_text(*path, profile, video, byte_copy);

  // quiet_moment stays false where it is not worked out. noise_select ignores it for a video and
  // tests byte_copy first, so that false is not shown as a missing quiet moment.
  SelectorFacts facts{.byte_copy = byte_copy};
  // Only an audio recording that is re-encoded asks whether noise can be learned.
  if (!video && !byte_copy) facts.quiet_moment = quiet_blocks(scan.loudness.levels).has_value();
  // Clips have a quality select where audio has the format select and the A/B button.
  ui::Node picture_settings = video ? video_quality_select(app, settings)
                                    : ui::fragment({format_select(app, settings), ab_button(app, profile)});

  ui::Node bar = ui::div().cls("export-bar").children(
      attach(ui::button().children("Paste tracklist…"), paste_tracklist_click(app)), std::move(picture_settings),
      loudness_select(app, settings, video, facts), noise_select(app, settings, video, facts), dim(std::move(summary)),
      loudness_figure(map, plan), ui::span().cls("spacer"), state_span(app, state, video),
      attach(ui::button()
                 .cls("primary")
                 .flag_attr("disabled", plan.empty() || busy)
                 .children("Export", ui::el("kbd").children("⌘E")),
             export_click(app)));
  // The notes concern the audio format, which a video offers no select for, so it passes an empty
  // list.
  return ui::fragment({std::move(bar), warnings(video ? std::vector<std::string>{} : profile_advice(profile, format))});
}

}  // namespace sonivera
