// Exports: the planner that turns a recording, its edit and its folder's
// settings into a self-contained job; the job runner, which the export
// thread "sonivera-export" runs for the window and the agent runs on its own
// thread; the states and messages that come back; and the window's export
// actions.
//
//   auto planned = plan_export_job(path, scan, edit, settings, loudness, worker.generation->load());
//   if (auto* job = std::get_if<ExportJob>(&planned)) worker.jobs.send(std::move(*job));
//   ... the tick: while (auto msg = worker.messages->try_recv()) apply(*msg);
//   ... cancel: worker.generation->fetch_add(1);   // every older job stops
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "audio/audio_source.h"
#include "audio/export_track.h"
#include "audio/scan.h"
#include "core/channel.h"
#include "core/error.h"
#include "core/export_settings.h"
#include "core/loudness_map.h"
#include "core/recording_edit.h"

namespace sonivera {

struct App;

// One recording's export order; it owns its data, the analysis and the
// loudness map being shared read-only with the window.
struct ExportJob {
  std::string file_name;  // the recording's key in the cut list and in App.exports
  std::filesystem::path source;
  std::vector<ExportTrack> tracks;
  std::filesystem::path folder;
  Normalize normalize;
  std::shared_ptr<const Scan> scan;
  uint64_t generation = 0;  // the cancel generation when the job was planned
  std::shared_ptr<const LoudnessMap> loudness;  // null when not known yet
  Profile profile;  // Original only where the source's bytes can be copied
  bool video = false;  // every track becomes an MP4 clip made by ffmpeg
  uint8_t crf = 18;
  DenoiseLevel denoise = DenoiseLevel::Off;
};

// Why no job was made; each caller says it in its own words.
enum class PlanRefusal {
  NoFolder,     // the path has no file stem to name an export folder after
  NothingKept,  // every track is left out
};

// The message of NothingKept, in the window's export state and to the agent.
inline constexpr std::string_view kEveryTrackLeftOut = "every track is left out";

// Plans the export of the recording at `path` (its full path) with its
// `scan` (never null), its edit (null when the cut list has none: the whole
// recording is one track), the folder's settings, the loudness map when one
// is known, and the worker's generation. Reads no file. Tracks go to
// export_folder(path) as "{stem}.{ext}": "mp4" for a video, else by the
// profile, where Original keeps the source's lower-cased extension and
// becomes Flac when the source's bytes cannot be copied.
std::variant<ExportJob, PlanRefusal> plan_export_job(const std::filesystem::path& path,
                                                     std::shared_ptr<const Scan> scan, const RecordingEdit* edit,
                                                     const ExportSettings& settings,
                                                     std::shared_ptr<const LoudnessMap> loudness,
                                                     uint64_t generation);

namespace export_state {
struct Queued {
  bool operator==(const Queued&) const = default;
};
struct Measuring {
  bool operator==(const Measuring&) const = default;
};
struct LearningNoise {
  bool operator==(const LearningNoise&) const = default;
};
struct InstallingFfmpeg {
  float fraction = 0;
  bool operator==(const InstallingFfmpeg&) const = default;
};
struct Exporting {
  uint64_t track = 0;  // index of the track being written, from 0
  uint64_t of = 0;     // tracks of the job
  float fraction = 0;  // of the current track
  bool operator==(const Exporting&) const = default;
};
struct Done {
  std::filesystem::path folder;
  uint64_t count = 0;
  bool operator==(const Done&) const = default;
};
struct Failed {
  std::string message;
  bool operator==(const Failed&) const = default;
};
struct Cancelled {
  bool operator==(const Cancelled&) const = default;
};
}  // namespace export_state

using ExportState = std::variant<export_state::Queued, export_state::Measuring, export_state::LearningNoise,
                                 export_state::InstallingFfmpeg, export_state::Exporting, export_state::Done,
                                 export_state::Failed, export_state::Cancelled>;

// Queued up to Exporting: the recording is on its way.
inline bool is_busy(const ExportState& state) { return state.index() <= 4; }

namespace export_msg {
struct State {
  std::string file_name;
  ExportState state;
};
// A loudness map the job measured, keyed by the recording's full path.
struct Loudness {
  std::filesystem::path source;
  std::shared_ptr<const LoudnessMap> map;
};
}  // namespace export_msg

using ExportMsg = std::variant<export_msg::State, export_msg::Loudness>;

// Runs one job to its end on the calling thread; every outcome, success
// included, is a message on `sender` (a failed send is ignored). The job is
// stale, and stops at its next check, once `generation` differs from the
// job's. Messages: [Measuring, Loudness] [LearningNoise] [InstallingFfmpeg
// 0, fractions…] then per track Exporting (i, n, 0) and, for clips, further
// fractions at least 0.01 apart; then Done, or Failed or Cancelled. Tracks
// written before a failure or a cancel stay.
void run_export_job(ExportJob job, const std::atomic<uint64_t>& generation, const Sender<ExportMsg>& sender);

// The progress callback of clip i of n: sends Exporting (i, n, f) when f is
// at least 0.01 above the last fraction it sent (0 at first); NaN never is.
ProgressFn clip_progress(const Sender<ExportMsg>& sender, std::string file_name, uint64_t track, uint64_t of);

// The window's handle on the export thread; copies share the channels. A
// cancel raises the generation: every job planned under an older one stops.
struct ExportWorker {
  Sender<ExportJob> jobs;
  std::shared_ptr<Receiver<ExportMsg>> messages;  // what the window's tick drains
  std::shared_ptr<std::atomic<uint64_t>> generation;
};

// Starts the thread; the program stops when it cannot be started. The
// thread runs the jobs left in the channel once every copy of the handle is
// gone, then ends.
ExportWorker spawn_export_worker();

// The thread's body: runs each job in the order sent until the job channel
// is closed and empty.
void export_worker_loop(Receiver<ExportJob> jobs, Sender<ExportMsg> messages,
                        std::shared_ptr<const std::atomic<uint64_t>> generation);

// What an export wrote: the folder of its Done state and every track's file
// in track order.
struct ExportReport {
  std::filesystem::path folder;
  std::vector<std::filesystem::path> files;
  bool operator==(const ExportReport&) const = default;
};

// The agent's export: the recording's loudness map from its cache (or
// measured) when it can be had, then the job the window would run, run here
// and never stale. Errors: kEveryTrackLeftOut, "{path} has no folder to
// export into", the runner's Failed message, "the export stopped without
// finishing".
Result<ExportReport> export_recording_blocking(const std::filesystem::path& path, std::shared_ptr<const Scan> scan,
                                               const RecordingEdit* edit, const ExportSettings& settings);

// ---- The window's export actions, on the main thread ----
// None waits: queueing plans the job, sends it and records Queued; every
// later state comes from the worker through the tick.

// Queues the recording at `recording` (its path in App.files): true when it
// is queued now or already busy. False, changing nothing, without a ready
// analysis or an export folder; false with the state Failed
// kEveryTrackLeftOut when every track is left out.
bool queue_export(App app, const std::filesystem::path& recording);
// Queues the current recording; a refusal shows "This recording can't be
// exported yet (still analysing, or nothing kept)." Nothing without one.
void export_current_recording(App app);
// Queues, in list order, every recording whose status is Done, and says in
// the banner when there is none or how many were refused.
void export_done_recordings(App app);
// queue_export for each path in turn; the number refused.
size_t queue_each_export(App app, const std::vector<std::filesystem::path>& recordings);
// Raises the generation, so every job planned so far stops at its next
// check, and turns every busy state into Cancelled. Nothing is sent.
void cancel_exports(App app);

// The folder's export settings: each setter writes App.cutlist and saves it
// at once. An unchanged value returns at once, except for set_normalize,
// which saves every time; a new profile or noise level first ends the A/B
// preview, which plays the old one. Queued jobs keep their settings.
void set_profile(App app, Profile profile);
void set_normalize(App app, Normalize normalize);
void set_denoise(App app, DenoiseLevel level);
void set_video_quality(App app, uint8_t crf);

// Opens an export folder in the file manager; a folder that is gone or a
// file manager that does not start shows nothing.
void reveal_folder(App app, const std::filesystem::path& folder);

// How reveal_folder opens a folder: hearthframe::open_in_explorer, unless a
// test puts its own in place for a scope.
using FolderOpener = std::function<Status(const std::filesystem::path& folder)>;

class ScopedFolderOpener {
 public:
  explicit ScopedFolderOpener(FolderOpener opener);
  ~ScopedFolderOpener();
  ScopedFolderOpener(const ScopedFolderOpener&) = delete;
  ScopedFolderOpener& operator=(const ScopedFolderOpener&) = delete;

 private:
  FolderOpener previous_;
};

}  // namespace sonivera
