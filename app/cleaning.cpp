/*
 * Writes a copy of a recording that holds only the kept ranges, and takes that copy back on undo.
 * start_apply_cuts plans from the current entry, then starts a detached worker, which calls
 * write_cleaned_copy and reports through a channel whose receiver sits in app.cleaning. While that
 * job is set, no second one starts. The file is built in a staging folder and renamed into place
 * last, so a half-written copy never carries the final name. undo deletes the copy only while it
 * is current and unedited, and otherwise does the ordinary undo.
 */
#include "app/cleaning.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "app/cutlist_edit.h"
#include "app/ffmpeg/command_lines.h"
#include "app/opening.h"
#include "app/review.h"
#include "app/state.h"
#include "app/tools.h"
#include "audio/mp4_boxes.h"
#include "audio/wav_file.h"
#include "core/recording_files.h"
#include "core/rename_without_replacing.h"
#include "core/saturate.h"
#include "core/tracks.h"

namespace sonivera {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCouldNotApply = "Could not apply the cuts: ";
constexpr std::string_view kNothingKept = "Every track is left out: there is nothing to keep.";
constexpr std::string_view kNothingCut = "Nothing is cut in this recording yet.";
constexpr float kProgressStep = 0.01f;

bool something_at(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// A folder of this writer's own beside the copy: the engine's and ffmpeg's
// partial files get fixed names from the output's name, so two writers of
// the same cleaned name must not share a folder. Removed with what is left
// in it when dropped.
class StagingFolder {
 public:
  // The folder sits beside the copy so that the finished file can be moved out of it by a plain
  // rename. mkdtemp overwrites the X's in place, which is why the name is a modifiable string.
  static Result<StagingFolder> create(const fs::path& beside) {
    std::string name = (beside.parent_path() / ".sonivera-cleaning-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) {
      return Error::last_os().context("Could not create a folder in " + path_text(beside.parent_path()));
    }
    return StagingFolder(fs::path(name));
  }
  // The source's path is emptied because a moved-from path may keep its text, and its destructor
  // would then delete the folder the new owner is using.
  StagingFolder(StagingFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  StagingFolder& operator=(StagingFolder&&) = delete;
  ~StagingFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }

  const fs::path& path() const { return path_; }

 private:
  explicit StagingFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// Returns the copy's sound offset in frames, read back from the finished file: 0.021 s at 48000 Hz
// gives 1008. When no offset is found, it counts as 0.
Result<uint64_t> write_video(const fs::path& source, const Scan& scan, std::span<const FrameRange> keep,
                             const fs::path& output, uint8_t crf, const ProgressFn& progress) {
  const uint32_t rate = scan.info.sample_rate;
  auto ffmpeg = ensure_ffmpeg(tools_dir(), [](float) {}, [] { return false; });
  if (!ffmpeg) return std::move(ffmpeg).error();
  const double source_offset = mp4_sound_start_offset(source).value_or(0.0);
  if (auto written = write_cleaned_video(*ffmpeg, source, source_offset, rate, keep, output, crf, progress); !written)
    return std::move(written).error();
  return saturate_cast<uint64_t>(std::round(mp4_sound_start_offset(output).value_or(0.0) * double(rate)));
}

}  // namespace

fs::path cleaned_name(const fs::path& recording) {
  const fs::path folder = recording.parent_path();
  const std::string stem = file_stem_string(recording);
  const std::string extension = is_video_path(recording) ? "mp4" : "wav";
  fs::path candidate = folder / (stem + " (cleaned)." + extension);
  // For talk.mp3 the candidates are "talk (cleaned).wav", "talk (cleaned 2).wav" and so on. The
  // answer holds only for this moment, so the writer must still cope with a name taken later.
  for (uint64_t n = 2; something_at(candidate); ++n) {
    candidate = folder / (stem + " (cleaned " + std::to_string(n) + ")." + extension);
  }
  return candidate;
}

Result<CleanedCopy> write_cleaned_copy(const fs::path& source, const Scan& scan, std::span<const FrameRange> keep,
                                       const fs::path& copy, std::optional<uint8_t> video_crf,
                                       const ProgressFn& progress) {
  // Lives until the function returns, so the error paths below also remove the partial output.
  auto staging = StagingFolder::create(copy);
  if (!staging) return std::move(staging).error();
  const fs::path written = staging->path() / copy.filename();
  CleanedCopy result{copy, 0};
  if (video_crf) {
    auto offset = write_video(source, scan, keep, written, *video_crf, progress);
    if (!offset) return std::move(offset).error();
    result.offset = *offset;
  } else if (auto st = write_kept_wav(source, scan.mp3, keep, written, progress); !st) {
    return std::move(st).error();
  }
  // Another Apply cuts (the window's, or the agent's in another process) may
  // have picked the same name since it was chosen.
  while (!rename_without_replacing(written, result.path)) {
    // Only EEXIST leads to another try, under a newly chosen name; any other failure ends the
    // loop, and the staged file goes with its folder.
    if (errno != EEXIST) return Error::last_os().context("Could not write " + path_text(result.path));
    result.path = cleaned_name(source);
  }
  return result;
}

// Steps are measured from the last value sent, so small ones add up: after 0.50, a fraction of
// 0.505 sends nothing, while 0.52 is sent and becomes the new mark. A falling fraction sends
// nothing either.
void report_progress(const Sender<CleanEvent>& events, float& last_sent, float fraction) {
  // Written so that a NaN difference sends nothing.
  if (!(fraction - last_sent >= kProgressStep)) return;
  last_sent = fraction;
  (void)events.send(clean_event::Progress{fraction});
}

// The progress callback holds references to last_sent and work, which both outlive the call that
// uses it. Whether the write succeeds or returns an error, one Done or Failed follows the progress
// events.
void cleaning_thread_main(CleaningWork work) {
  float last_sent = 0;
  const ProgressFn progress = [&](float fraction) { report_progress(work.events, last_sent, fraction); };
  auto copy = write_cleaned_copy(work.source, *work.scan, work.keep, work.copy, work.video_crf, progress);
  if (copy)
    (void)work.events.send(clean_event::Done{copy->offset, copy->path});
  else
    (void)work.events.send(clean_event::Failed{std::string(kCouldNotApply) + copy.error().text()});
}

namespace {

// The current recording's entry with its length, when it is analysed.
struct CurrentEntry {
  fs::path path;
  std::shared_ptr<const Scan> scan;
  // A copy, since the pointer from current_entry is valid only until the cut list next changes.
  RecordingEdit edit;
};

std::optional<CurrentEntry> analysed_entry(App app) {
  const auto path = current_path(app);
  auto scan = current_scan(app);
  const RecordingEdit* entry = current_entry(app);
  if (!path || !scan || !entry) return std::nullopt;
  return CurrentEntry{*path, std::move(scan), *entry};
}

}  // namespace

bool has_cuts(App app) {
  if (app.cleaning.peek()) return false;
  const auto current = analysed_entry(app);
  return current && !current->edit.cut_ranges(current->scan->info.frames).empty();
}

void start_apply_cuts(App app) {
  if (app.cleaning.peek()) return;
  auto current = analysed_entry(app);
  if (!current) return;
  const uint64_t length = current->scan->info.frames;
  CleanedCopyPlan plan = current->edit.cleaned_copy(length);
  if (plan.keep.empty()) {
    app.error.set(std::string(kNothingKept));
    return;
  }
  if (current->edit.cut_ranges(length).empty()) {
    app.error.set(std::string(kNothingCut));
    return;
  }
  const fs::path copy = cleaned_name(current->path);
  std::optional<uint8_t> crf;
  if (is_video_path(current->path)) crf = app.cutlist.peek().export_settings.video.crf;
  auto [events, receiver] = make_channel<CleanEvent>();
  CleaningWork work{.events = std::move(events),
                    .source = current->path,
                    .keep = std::move(plan.keep),
                    .copy = copy,
                    .scan = current->scan,
                    .video_crf = crf};
  try {
    std::thread([work = std::move(work)]() mutable { cleaning_thread_main(std::move(work)); }).detach();
  } catch (const std::system_error&) {
    app.error.set(std::string(kCleaningWorkerStopped));
    return;
  }
  // Set last, so a worker that failed to start leaves no job behind to block later attempts. The
  // planned edit stays here, while the ranges went to the worker.
  app.cleaning.set(CleanJob{
      .receiver = std::move(receiver), .source = current->path, .copy = copy, .edit = std::move(plan.edit), .progress = 0});
}

namespace {

// Whether the copy is current and what the Apply cuts left it: no undo step,
// and its entry still the planned one. A reload from disk empties every
// undo stack, so the entry tells an agent's edit of the copy apart.
bool copy_unedited(App app, const AppliedCuts& last) {
  if (current_path(app) != last.copy) return false;
  const std::string name = file_name_string(last.copy);
  const auto& histories = app.histories.peek();
  if (auto history = histories.find(name); history != histories.end() && !history->second.undo_steps.empty())
    return false;
  const auto& recordings = app.cutlist.peek().recordings;
  const auto entry = recordings.find(name);
  if (entry == recordings.end()) return false;
  RecordingEdit planned = last.edit;
  planned.status = entry->second.status;  // opening the copy marks it in progress
  return entry->second == planned;
}

}  // namespace

void undo(App app) {
  const auto last = app.last_cleaned.peek();
  if (!last || !copy_unedited(app, *last)) {
    undo_redo(app, true);
    return;
  }
  app.player.peek().unload();
  // A failed removal returns before the bookkeeping is touched: the copy keeps its entry and
  // last_cleaned stays set.
  if (::unlink(last->copy.c_str()) != 0) {
    app.error.set("Could not remove " + file_name_string(last->copy) + ": " + Error::last_os().text());
    return;
  }
  const std::string name = file_name_string(last->copy);
  app.cutlist.update([&](Cutlist& cutlist) { cutlist.recordings.erase(name); });
  app.histories.update([&](auto& histories) { histories.erase(name); });
  app.scans.update([&](auto& scans) { scans.erase(last->copy); });
  app.loudness.update([&](auto& maps) { maps.erase(last->copy); });
  app.last_cleaned.set(std::nullopt);
  // The mark has to come first, because save_cutlist returns at once without it. `last` is a local
  // copy, so its source path is still there after last_cleaned was cleared.
  mark_dirty(app);
  save_cutlist(app);
  refresh_folder(app, last->source);
}

}  // namespace sonivera
