/*
 * Builds the JSON in which a recording is described to the agent. recording_json joins the scan,
 * which knows the length and sample rate, with the folder's cut list, which holds the edit;
 * positions are kept in frames and become seconds only here, by way of seconds_of. The helpers for
 * splits, tracks and settings work on the values passed to them and read no files, so other tools
 * can use them alone.
 */
#include "app/mcp/recording_answers.h"

#include <array>
#include <cmath>

#include "core/export_labels.h"
#include "core/recording_files.h"

namespace sonivera {
namespace {

using json::Array;
using json::Object;
using json::Value;

// Indexed by the enum's value without a bounds check, so the order must match RecordingStatus and
// a new status needs its text here.
constexpr std::array<std::string_view, 5> kStatusTexts = {"todo", "in_progress", "done", "flagged", "exported"};
constexpr std::string_view kNoSoundNote =
    "This video has no sound: nothing is detected, and every split is placed by hand.";

// `per_unit` is the number of steps in one unit: with 1000, 1.23456 becomes 1234.56, then 1235,
// then 1.235.
double round_to(double value, double per_unit) { return std::round(value * per_unit) / per_unit; }

}  // namespace

std::string_view status_text(RecordingStatus status) { return kStatusTexts[static_cast<size_t>(status)]; }

double seconds_of(uint64_t frames, uint32_t rate) {
  // 100000 frames at a rate of 44100 are 2.26757… seconds and go out as 2.268.
  return round_to(double(frames) / double(rate == 0 ? 1 : rate), 1000.0);
}

Array splits_json(const std::vector<Split>& splits, uint32_t rate) {
  Array out;
  // The id is only the present position: once an earlier split is added or removed, the same
  // number names another split.
  for (size_t id = 0; id < splits.size(); ++id) {
    const Split& split = splits[id];
    const double at = seconds_of(split.at, rate);
    Object o{{"at", at},
             {"id", id},
             {"state", split.state == SplitState::Confirmed ? "confirmed" : "suggested"},
             {"time", format_time_ms(at)}};
    // Left out, not null, when the split has no silence length; rounded to tenths, so 0.84 goes
    // out as 0.8.
    if (split.silence_secs) o.set("silence_secs", round_to(double(*split.silence_secs), 10.0));
    out.emplace_back(std::move(o));
  }
  return out;
}

Array tracks_json(const std::vector<TrackSpan>& spans, const std::vector<std::optional<std::string>>& titles,
                  uint32_t rate) {
  Array out;
  for (const TrackSpan& span : spans) {
    const double start = seconds_of(span.start, rate);
    const double end = seconds_of(span.end, rate);
    // The subtraction is unsigned, so without the comparison a span whose kept part is empty or
    // reversed could show an enormous length.
    const uint64_t kept = span.keep_end > span.keep_start ? span.keep_end - span.keep_start : 0;
    // "length" counts the kept sound only, while "start" and "end" are the span's edges: a span
    // from 0 to 10 s kept from 1 to 9 s has length 8 and, below, 2 s of silence cut. Tracks are
    // numbered from 1, unlike the split ids.
    Object o{{"end", end},
             {"exported", span.kept()},
             {"length", seconds_of(kept, rate)},
             {"start", start},
             {"time", format_time_ms(start) + " – " + format_time_ms(end)},
             {"track", span.index + 1}};
    if (span.drop) o.set("left_out", true);
    // The titles may be fewer than the spans, and a title may be empty; either way the track goes
    // out without "name".
    if (span.index < titles.size() && titles[span.index]) o.set("name", *titles[span.index]);
    // Both edges lie inside the span, so neither difference wraps.
    if (const uint64_t cut = (span.keep_start - span.start) + (span.end - span.keep_end); cut != 0)
      o.set("silence_cut_secs", seconds_of(cut, rate));
    out.emplace_back(std::move(o));
  }
  return out;
}

Object export_settings_json(const ExportSettings& settings, bool video) {
  return Object{{"format", video ? video_profile_label(settings.video.crf) : profile_label(settings.profile)},
                {"loudness", normalize_label(settings.normalize)},
                {"noise", denoise_label(settings.denoise)},
                {"naming", settings.naming}};
}

hearthframe::mcp::ToolResult recording_json(const RecordingPath& recording) {
  auto scan = scan_recording(recording.path);
  if (!scan) return hearthframe::mcp::ToolErr{scan.error().text()};
  auto cutlist = read_folder_cutlist(recording.folder);
  if (!cutlist) return hearthframe::mcp::ToolErr{cutlist.error().text()};
  const auto found = cutlist->recordings.find(recording.file_name);
  const RecordingEdit edit = found == cutlist->recordings.end() ? RecordingEdit{} : found->second;

  // A reference into the scan, valid because `scan` lives until the method returns.
  const SourceInfo& info = (*scan)->info;
  const uint32_t rate = info.sample_rate;
  const bool video = is_video_path(recording.path);
  Array tracks = tracks_json(edit.tracks(info.frames), edit.track_titles(info.frames), rate);
  size_t exported = 0;
  // Counts the flags in the finished JSON, so the total agrees with the tracks shown. It relies on
  // tracks_json setting "exported" on every track, since the result of find is used unchecked, and
  // must run before the array is moved into the answer.
  for (const Value& track : tracks) exported += track.find("exported")->as_bool() ? 1 : 0;
  const auto counts = edit.split_counts();
  // The whole recording's length, cut parts included; "time" is formatted from this rounded value,
  // so the two agree.
  const double length = seconds_of(info.frames, rate);
  Object o{{"codec", info.codec},
           {"detection", Object{{"min_silence_secs", double(edit.detect.min_silence_secs)},
                                {"min_track_secs", double(edit.detect.min_track_secs)},
                                {"threshold_db", double(edit.detect.threshold_db)}}},
           {"export", export_settings_json(cutlist->export_settings, video)},
           {"kind", video ? "video" : "audio"},
           {"length", length},
           {"path", path_utf8(recording.path)},
           {"splits", splits_json(edit.splits, rate)},
           {"splits_confirmed", counts.confirmed},
           {"splits_suggested", counts.suggested},
           {"status", status_text(edit.status)},
           {"time", format_time_ms(length)},
           {"tracks", std::move(tracks)},
           {"tracks_exported", exported}};
  // Tells the agent why such a video has no suggestions, so it does not take that for a failed
  // detection.
  if (info.no_sound) o.set("note", kNoSoundNote);
  return hearthframe::mcp::ToolOk{Value(std::move(o))};
}

// Takes the outcome of a change that has already run; after an error the recording is not read at
// all.
hearthframe::mcp::ToolResult recording_json_after(const RecordingPath& recording, const Status& changed) {
  if (!changed) return hearthframe::mcp::ToolErr{changed.error().text()};
  return recording_json(recording);
}

}  // namespace sonivera
