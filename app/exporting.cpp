/*
 * Plans, runs and reports exports. Planning turns a recording, its edit and its settings into a
 * self-contained job, and one runner turns that job into audio files or MP4 clips. The runner
 * works either on a detached thread fed by a channel or directly on the caller's thread. Its
 * progress and outcome come back as messages, while cancelling goes through a shared atomic
 * generation: a job keeps the number it was planned under and stops at its next check once the two
 * differ. The window's actions plan from App's state, send the job and record the first state
 * themselves.
 */
#include "app/exporting.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include "app/ab.h"
#include "app/cutlist_edit.h"
#include "app/ffmpeg/command_lines.h"
#include "app/state.h"
#include "app/tools.h"
#include "audio/analysis_cache.h"
#include "audio/denoise.h"
#include "audio/mp4_boxes.h"
#include "audio/normalization_gains.h"
#include "audio/track_export.h"
#include "core/decimal_text.h"
#include "core/recording_files.h"
#include "core/text.h"
#include "core/track_plan.h"
#include "hearthframe/open/open.h"

namespace sonivera {
namespace {

namespace fs = std::filesystem;
using namespace export_state;

// The export's steps put these in front of an audio-engine error.
constexpr std::string_view kMeasuringPrefix = "measuring loudness: ";
constexpr std::string_view kLearningNoisePrefix = "learning the background noise: ";
constexpr std::string_view kInstallingPrefix = "installing ffmpeg: ";
// The agent's texts.
constexpr std::string_view kNoFolderSuffix = " has no folder to export into";
// The agent's answer when the runner's last state is neither Done nor Failed, or when no state
// came at all.
constexpr std::string_view kStoppedUnfinished = "the export stopped without finishing";

// The extension of every output file of a job.
std::string output_extension(const fs::path& path, const Profile& profile, bool video) {
  // Tested before the profile, because a video's tracks become MP4 clips whatever the audio
  // profile says.
  if (video) return "mp4";
  if (profile.is<Profile::Original>()) {
    // The extension carries no dot, since plan_export_job adds one. A source ending in "M4A" gives
    // "m4a"; a source without an extension is named as mp3.
    std::string source = ascii_lower(file_extension_string(path));
    return source.empty() ? "mp3" : source;
  }
  if (profile.is<Profile::Flac>()) return "flac";
  if (profile.is<Profile::Wav16>()) return "wav";
  // Every profile not tested above ends here, so a new one with another file type needs its own
  // test.
  return "mp3";
}

std::string prefixed(std::string_view prefix, const Error& error) {
  return std::string(prefix) + error.text();
}

}  // namespace

std::variant<ExportJob, PlanRefusal> plan_export_job(const fs::path& path, std::shared_ptr<const Scan> scan,
                                                     const RecordingEdit* edit, const ExportSettings& settings,
                                                     std::shared_ptr<const LoudnessMap> loudness,
                                                     uint64_t generation) {
  // Tested first, so a path without an export folder answers NoFolder even when every track is
  // left out too.
  const std::optional<fs::path> folder = export_folder(path);
  if (!folder) return PlanRefusal::NoFolder;
  const std::string stem = file_stem_string(path);

  Profile profile = settings.profile;
  // Must come before the extension is chosen, so that the file name matches what is written: an
  // Original that cannot be copied becomes Flac and its tracks end in ".flac", not in the source's
  // extension.
  if (profile.is<Profile::Original>() && !can_copy_original(path, *scan)) profile = Profile::flac();
  const bool video = is_video_path(path);
  const std::string extension = output_extension(path, profile, video);

  // Without an edit the whole recording is one track.
  const RecordingEdit fresh;
  const std::vector<PlannedTrack> planned =
      plan_tracks(edit ? *edit : fresh, scan->info.frames, stem, settings.naming);
  // Every job that leaves here therefore has at least one track.
  if (planned.empty()) return PlanRefusal::NothingKept;

  std::vector<ExportTrack> tracks;
  tracks.reserve(planned.size());
  for (const PlannedTrack& track : planned) {
    // The gain and the tag values are only starting values. They depend on the loudness map, which
    // may not exist yet, so run_export_job has normalization_gains work on them later.
    tracks.push_back({
        .path = *folder / (track.stem + "." + extension),
        .title = track.title,
        .album = stem,
        .number = track.number,
        .total = track.count,
        .start = track.start,
        .end = track.end,
        .gain_db = 0.0,
        .replay_gain = std::nullopt,
    });
  }
  // The settings are copied into the job, so later changes in the window do not reach it. The scan
  // is moved away here; every read through the parameter has to stay above this point.
  return ExportJob{
      .file_name = file_name_string(path),
      .source = path,
      .tracks = std::move(tracks),
      .folder = *folder,
      .normalize = settings.normalize,
      .scan = std::move(scan),
      .generation = generation,
      .loudness = std::move(loudness),
      .profile = profile,
      .video = video,
      .crf = settings.video.crf,
      .denoise = settings.denoise,
  };
}

// The callback keeps the last sent fraction inside itself, so each clip needs a fresh one to start
// from 0 again. Fractions of 0.004, 0.012, 0.015 and 0.03 send only 0.012 and 0.03. A fraction
// that falls back is not sent either.
ProgressFn clip_progress(const Sender<ExportMsg>& sender, std::string file_name, uint64_t track, uint64_t of) {
  return [sender, file_name = std::move(file_name), track, of, last = 0.0f](float fraction) mutable {
    // Written so that NaN compares false and is never sent.
    if (!(fraction - last >= 0.01f)) return;
    // Moved on only when something is sent, so that many small steps add up to a message instead
    // of each being dropped.
    last = fraction;
    (void)sender.send(export_msg::State{file_name, Exporting{track, of, fraction}});
  };
}

// The steps run from shared preparation to the single tracks: loudness, gains, noise, ffmpeg, then
// the files. Every way out sends a closing state first, which is what the window and
// export_recording_blocking rely on to learn the outcome.
void run_export_job(ExportJob job, const std::atomic<uint64_t>& generation, const Sender<ExportMsg>& sender) {
  const auto send_state = [&](ExportState state) {
    (void)sender.send(export_msg::State{job.file_name, std::move(state)});
  };
  // The one cancel test, handed to every long step so that a cancel stops
  // it inside a measurement, a track or a clip.
  const CancelCheck is_stale = [&generation, planned = job.generation] { return generation.load() != planned; };
  // A step that fails once the job is stale was stopped by the cancel test:
  // Cancelled, never Failed.
  const auto send_failure = [&](std::string message) {
    if (is_stale()) {
      send_state(Cancelled{});
    } else {
      send_state(Failed{std::move(message)});
    }
  };

  // A job cancelled while it waited in the channel ends here, before any costly step.
  if (is_stale()) return send_state(Cancelled{});

  // False only for an Original audio export, whose sound is copied and so takes neither gain nor
  // noise cleaning. A video counts as re-encoded even when its profile is Original.
  const bool reencodes = !job.profile.is<Profile::Original>() || job.video;
  // Left empty: measuring, learning the noise and writing audio tracks report no fractions. Only
  // the ffmpeg install and the video clips do.
  const ProgressFn no_progress;

  // Measures only when the result will be used and the planner was given no map. A copied Original
  // is never measured here, though a map it already has is still used for its tags.
  if (job.normalize.mode != Normalize::Mode::Off && reencodes && !job.loudness) {
    send_state(Measuring{});
    auto map = loudness_cached(job.source, *job.scan, no_progress, is_stale);
    if (!map) return send_failure(prefixed(kMeasuringPrefix, map.error()));
    // The job and the message share this one read-only map, so the receiver can keep it for later
    // exports.
    job.loudness = std::make_shared<const LoudnessMap>(std::move(*map));
    (void)sender.send(export_msg::Loudness{job.source, job.loudness});
  }

  // With a map the tracks get their tags even when nothing is normalised.
  if (job.loudness)
    normalization_gains(job.tracks, *job.loudness, job.normalize.mode, job.normalize.target, reencodes);

  std::optional<NoisePrint> noise_print;
  // Videos are left out because export_clip takes the noise level itself and no noise print.
  if (reencodes && !job.video && job.denoise != DenoiseLevel::Off) {
    send_state(LearningNoise{});
    auto learned = learn_file_noise_print(job.source, *job.scan, no_progress, is_stale);
    if (!learned) return send_failure(prefixed(kLearningNoisePrefix, learned.error()));
    noise_print = std::move(*learned);
  }

  fs::path ffmpeg;
  double sound_offset_secs = 0;
  if (job.video) {
    send_state(InstallingFfmpeg{0.0f});
    const ProgressFn install_progress = [&](float fraction) { send_state(InstallingFfmpeg{fraction}); };
    auto installed = ensure_ffmpeg(tools_dir(), install_progress, is_stale);
    if (!installed) return send_failure(prefixed(kInstallingPrefix, installed.error()));
    ffmpeg = std::move(*installed);
    // A source whose offset cannot be read is treated as having its sound start at 0.
    sound_offset_secs = mp4_sound_start_offset(job.source).value_or(0.0);
  }

  const uint64_t n = job.tracks.size();
  for (uint64_t i = 0; i < n; ++i) {
    // Stops a cancelled job between two tracks, before the next one is announced or begun.
    if (is_stale()) return send_state(Cancelled{});
    send_state(Exporting{i, n, 0.0f});
    const ExportTrack& track = job.tracks[i];
    if (job.video) {
      const Status clip = export_clip(ffmpeg, job.source, sound_offset_secs, job.scan->info.sample_rate, track,
                                      job.denoise, job.crf, is_stale, clip_progress(sender, job.file_name, i, n));
      if (!clip) return send_failure(clip.error().text());
    } else {
      // One track per call, so that each gets its own Exporting state and cancel test. The noise
      // print and its level go together: both are given or neither is.
      const Status written =
          export_track(job.source, *job.scan, std::span(&track, 1), job.profile, noise_print ? &*noise_print : nullptr,
                       noise_print ? std::optional(job.denoise) : std::nullopt, nullptr, no_progress, is_stale);
      if (!written) return send_failure(written.error().text());
    }
  }
  send_state(Done{job.folder, n});
}

// A cancel does not empty the channel. Stale jobs are still received here one by one, and
// run_export_job ends each at its first test with a Cancelled message.
void export_worker_loop(Receiver<ExportJob> jobs, Sender<ExportMsg> messages,
                        std::shared_ptr<const std::atomic<uint64_t>> generation) {
  while (auto job = jobs.recv()) run_export_job(std::move(*job), *generation, messages);
}

ExportWorker spawn_export_worker() {
  auto [jobs, queue] = make_channel<ExportJob>();
  auto [out, messages] = make_channel<ExportMsg>();
  // Shared ownership, because the detached thread reads the number for as long as it runs and may
  // outlast every copy of the handle.
  auto generation = std::make_shared<std::atomic<uint64_t>>(0);
  try {
    // The thread takes its own channel ends along; the lambda is mutable so that they can be moved
    // on into the loop.
    std::thread thread([queue = std::move(queue), out = std::move(out), generation]() mutable {
      export_worker_loop(std::move(queue), std::move(out), std::move(generation));
    });
    // Has to come before detach, after which the handle no longer refers to the thread. Linux
    // allows 16 bytes with the closing null, and these 15 characters just fit.
    pthread_setname_np(thread.native_handle(), "sonivera-export");
    thread.detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "spawn export thread: %s\n", e.what());
    std::abort();
  }
  return {std::move(jobs), std::make_shared<Receiver<ExportMsg>>(std::move(messages)), std::move(generation)};
}

Result<ExportReport> export_recording_blocking(const fs::path& path, std::shared_ptr<const Scan> scan,
                                               const RecordingEdit* edit, const ExportSettings& settings) {
  // Looked for whatever the settings: a failure only means the job has no
  // map, and the runner measures (and reports) again when it normalises.
  std::shared_ptr<const LoudnessMap> loudness;
  // Needs the scan, so it must run before the planner call below moves the scan away.
  if (auto map = loudness_cached(path, *scan, ProgressFn()); map)
    loudness = std::make_shared<const LoudnessMap>(std::move(*map));

  auto planned = plan_export_job(path, std::move(scan), edit, settings, std::move(loudness), 0);
  if (const auto* refusal = std::get_if<PlanRefusal>(&planned)) {
    if (*refusal == PlanRefusal::NothingKept) return Error(std::string(kEveryTrackLeftOut));
    return Error(path_text(path) + std::string(kNoFolderSuffix));
  }
  ExportJob& job = std::get<ExportJob>(planned);
  // The paths are noted now because the job is moved into the runner, and Done brings back only
  // the folder and a count.
  std::vector<fs::path> files;
  files.reserve(job.tracks.size());
  for (const ExportTrack& track : job.tracks) files.push_back(track.path);

  auto [sender, receiver] = make_channel<ExportMsg>();
  {
    // Equals the generation 0 the job was planned with, so the cancel test never fires.
    const std::atomic<uint64_t> never_stale{0};
    const Sender<ExportMsg> job_sender = std::move(sender);
    run_export_job(std::move(job), never_stale, job_sender);
  }

  // Nobody watched the progress: only the last state counts.
  std::optional<ExportState> last;
  // The run is over by now, so its messages are all waiting and try_recv comes up empty only after
  // the last one. Loudness messages are dropped.
  while (auto msg = receiver.try_recv())
    if (auto* state = std::get_if<export_msg::State>(&*msg)) last = std::move(state->state);
  if (last) {
    if (auto* done = std::get_if<Done>(&*last)) return ExportReport{done->folder, std::move(files)};
    if (auto* failed = std::get_if<Failed>(&*last)) return Error(std::move(failed->message));
  }
  return Error(std::string(kStoppedUnfinished));
}

namespace {

// The banner's texts.
constexpr std::string_view kCannotExportYet = "This recording can't be exported yet (still analysing, or nothing kept).";
constexpr std::string_view kNoneMarkedDone = "No recording is marked done yet (⌘Enter marks one).";
// Starts with a space because export_done_recordings puts the count in front.
constexpr std::string_view kSkippedSuffix = " recording(s) skipped: still analysing, or nothing kept.";

// Returns a reference to one lasting slot, which is how ScopedFolderOpener can replace what
// reveal_folder calls. The slot has no lock, so replacing and calling it belong on the same
// thread.
FolderOpener& folder_opener() {
  static FolderOpener opener = [](const fs::path& folder) { return hearthframe::open_in_explorer(folder); };
  return opener;
}

// The settings change in App.cutlist (one notification), marked and saved.
void change_settings(App app, const std::function<void(ExportSettings&)>& change) {
  app.cutlist.update([&](Cutlist& cutlist) { change(cutlist.export_settings); });
  mark_dirty(app);
  save_cutlist(app);
}

// Refers into App.cutlist itself: meant for comparing before a change, not for keeping across one.
const ExportSettings& settings_of(App app) { return app.cutlist.peek().export_settings; }

}  // namespace

bool queue_export(App app, const fs::path& recording) {
  // Two kinds of key are in use: App.exports and the cut list go by file name, the scans and
  // loudness maps by the recording's path.
  const std::string key = file_name_string(recording);
  if (auto known = app.exports.peek().find(key); known != app.exports.peek().end() && is_busy(known->second))
    return true;
  const auto& scans = app.scans.peek();
  const auto scanned = scans.find(recording);
  // A missing entry, an analysis in another state and a ready one without a scan all refuse the
  // export, so the planner never gets a null scan.
  const auto* ready = scanned == scans.end() ? nullptr : std::get_if<scan_state::Ready>(&scanned->second);
  if (!ready || !ready->scan) return false;

  const Cutlist& cutlist = app.cutlist.peek();
  const auto entry = cutlist.recordings.find(key);
  const RecordingEdit* edit = entry == cutlist.recordings.end() ? nullptr : &entry->second;
  const auto& maps = app.loudness.peek();
  const auto map = maps.find(recording);
  const ExportWorker& worker = app.export_worker.peek();
  auto planned = plan_export_job(recording, ready->scan, edit, cutlist.export_settings,
                                 map == maps.end() ? nullptr : map->second, worker.generation->load());

  if (auto* refusal = std::get_if<PlanRefusal>(&planned)) {
    if (*refusal == PlanRefusal::NothingKept)
      app.exports.update([&](auto& states) { states[key] = Failed{std::string(kEveryTrackLeftOut)}; });
    return false;
  }
  (void)worker.jobs.send(std::get<ExportJob>(std::move(planned)));
  // Recording this after the send cannot hide a newer state: the worker only sends messages, and
  // the main thread applies them in a later tick.
  app.exports.update([&](auto& states) { states[key] = Queued{}; });
  return true;
}

void export_current_recording(App app) {
  const auto path = current_path(app);
  if (!path) return;
  // When every track is left out, the banner appears in addition to the Failed state that
  // queue_export records.
  if (!queue_export(app, *path)) app.error.set(std::string(kCannotExportYet));
}

void export_done_recordings(App app) {
  std::vector<fs::path> done;
  const auto& recordings = app.cutlist.peek().recordings;
  for (const fs::path& path : app.files.peek()) {
    // Walking App.files gives the list order and passes over cut list entries whose file is not
    // listed. A file without an entry counts as not done.
    const auto entry = recordings.find(file_name_string(path));
    if (entry != recordings.end() && entry->second.status == RecordingStatus::Done) done.push_back(path);
  }
  if (done.empty()) {
    app.error.set(std::string(kNoneMarkedDone));
    return;
  }
  // Refusals do not hold back the others, and a recording that is already busy does not count as
  // skipped.
  if (const size_t skipped = queue_each_export(app, done); skipped != 0)
    app.error.set(shortest_decimal(static_cast<double>(skipped)) + std::string(kSkippedSuffix));
}

size_t queue_each_export(App app, const std::vector<fs::path>& recordings) {
  size_t refused = 0;
  for (const fs::path& path : recordings)
    if (!queue_export(app, path)) ++refused;
  return refused;
}

void cancel_exports(App app) {
  // With the generation at 4, this makes it 5: jobs planned under 4 stop, while one queued right
  // afterwards carries 5 and runs. It is raised before the test below, so it does not depend on
  // the states shown.
  app.export_worker.peek().generation->fetch_add(1);
  const auto& states = app.exports.peek();
  // Without a busy state there is nothing to rewrite, so watchers of App.exports are not notified.
  if (std::none_of(states.begin(), states.end(), [](const auto& entry) { return is_busy(entry.second); })) return;
  // Set here and not left to the worker, so queue_export no longer sees these recordings as busy
  // and accepts them again at once. Finished and failed states stay.
  app.exports.update([](auto& all) {
    for (auto& [name, state] : all)
      if (is_busy(state)) state = Cancelled{};
  });
}

void set_profile(App app, Profile profile) {
  if (settings_of(app).profile == profile) return;
  stop_ab(app);  // it plays the old format
  change_settings(app, [&](ExportSettings& settings) { settings.profile = profile; });
}

void set_normalize(App app, Normalize normalize) {
  change_settings(app, [&](ExportSettings& settings) { settings.normalize = normalize; });
}

void set_denoise(App app, DenoiseLevel level) {
  if (settings_of(app).denoise == level) return;
  stop_ab(app);  // its excerpt was cleaned at the old level
  change_settings(app, [&](ExportSettings& settings) { settings.denoise = level; });
}

// The value reaches only export_clip, so it has no effect on audio exports. In ffmpeg a lower CRF
// means better quality and larger files.
void set_video_quality(App app, uint8_t crf) {
  if (settings_of(app).video.crf == crf) return;
  change_settings(app, [&](ExportSettings& settings) { settings.video.crf = crf; });
}

void reveal_folder(App, const fs::path& folder) { (void)folder_opener()(folder); }

// Puts the new opener in the slot and keeps the old one in a single step. Nested scopes must end
// in reverse order, as local variables do, or an outer opener would be put back too early.
ScopedFolderOpener::ScopedFolderOpener(FolderOpener opener)
    : previous_(std::exchange(folder_opener(), std::move(opener))) {}

ScopedFolderOpener::~ScopedFolderOpener() { folder_opener() = std::move(previous_); }

}  // namespace sonivera
