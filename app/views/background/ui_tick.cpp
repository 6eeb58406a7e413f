#include "app/views/background/ui_tick.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/cutlist_edit.h"
#include "app/detection.h"
#include "app/opening.h"
#include "app/playback.h"
#include "core/cutlist_lock.h"
#include "core/file_stamp.h"
#include "core/recording_files.h"
#include "core/saturate.h"

namespace sonivera {
namespace {

using namespace std::chrono_literals;
using Path = std::filesystem::path;

constexpr ui::Duration kPause = 16ms;
// A continuous change (a split drag) is written once it is this old.
constexpr ui::Duration kSaveAfter = 400ms;
// A failed write is retried no more often, not at every pass.
constexpr ui::Duration kRetryAfter = 2s;
constexpr ui::Duration kBannerShown = 10s;
constexpr ui::Duration kDiskCheckEvery = 1s;


// Whether the path lies directly in the open folder. A worker that finished
// after another folder was opened names a path of the old folder, and its
// file name may be that of another recording of this one.
bool in_open_folder(App app, const Path& path) {
  const auto& folder = app.folder.peek();
  return folder && path.parent_path() == *folder;
}

void set_scan_state(App app, const Path& path, ScanState state) {
  app.scans.update([&](auto& scans) { scans[path] = std::move(state); });
}

void set_loudness(App app, const Path& path, std::shared_ptr<const LoudnessMap> map) {
  app.loudness.update([&](auto& maps) { maps[path] = std::move(map); });
}

// A finished scan suggests the recording's splits and lists its silences,
// once; the entry is created with the default parameters when missing.
void detect_scanned(App app, const Path& path, const Scan& scan) {
  if (!in_open_folder(app, path)) return;
  const std::string name = file_name_string(path);
  const auto& recordings = app.cutlist.peek().recordings;
  if (auto found = recordings.find(name);
      found != recordings.end() && found->second.detected && found->second.silences_detected)
    return;
  app.cutlist.update([&](Cutlist& cutlist) { ensure_detected(cutlist.entry(name), scan); });
  mark_dirty(app);
  save_cutlist(app);
}

void apply_scan_event(App app, ScanEvent event) {
  if (auto* e = std::get_if<scan_event::Started>(&event)) {
    set_scan_state(app, e->path, scan_state::Analysing{0});
  } else if (auto* e = std::get_if<scan_event::Progress>(&event)) {
    set_scan_state(app, e->path, scan_state::Analysing{e->fraction});
  } else if (auto* e = std::get_if<scan_event::Scanned>(&event)) {
    detect_scanned(app, e->path, *e->scan);
    if (current_path(app) == e->path) load_player(app.player.peek(), e->path, *e->scan);
    set_scan_state(app, e->path, scan_state::Ready{std::move(e->scan)});
  } else if (auto* e = std::get_if<scan_event::Failed>(&event)) {
    set_scan_state(app, e->path, scan_state::Failed{std::move(e->message)});
  } else if (auto* e = std::get_if<scan_event::Loudness>(&event)) {
    set_loudness(app, e->path, std::move(e->map));
  }
}

void take_scanner_events(App app) {
  while (auto event = app.scanner.update([](Scanner& scanner) { return scanner.try_recv(); }))
    apply_scan_event(app, *std::move(event));
}

// While playing, a playhead that leaves [start, start + 97 % of the span)
// brings the view along, 3 % of the span ahead of it, never past the end.
void follow_playhead(App app, uint64_t position) {
  const auto scan = current_scan(app);
  if (!scan) return;
  const ViewWindow view = app.view.peek();
  const uint64_t span = saturate_cast<uint64_t>(view.span * static_cast<double>(scan->info.sample_rate));
  const uint64_t shown_until = saturating_add(view.start, saturating_mul(span, 97) / 100);
  if (position >= view.start && position < shown_until) return;
  const uint64_t start =
      std::min(saturating_sub(scan->info.frames, span), saturating_sub(position, saturating_mul(span, 3) / 100));
  app.view.set_if_changed(ViewWindow{.start = start, .span = view.span});
}

// Written only when changed, so an idle window renders nothing.
void mirror_player(App app) {
  const Player player = app.player.peek();
  const uint64_t position = player.position();
  // An unloaded player's position belongs to no recording.
  if (position != app.playhead.peek() && player.is_loaded()) app.playhead.set(position);
  const bool playing = player.is_playing();
  app.playing.set_if_changed(playing);
  if (auto error = player.take_error()) app.error.set(std::move(*error));
  if (playing) follow_playhead(app, position);
}

void apply_export_state(App app, const std::string& name, ExportState state) {
  const auto& exports = app.exports.peek();
  if (auto found = exports.find(name); found != exports.end()) {
    // The stragglers of a cancelled job must not bring its progress back.
    if (std::holds_alternative<export_state::Cancelled>(found->second) && is_busy(state)) return;
    // A busy state belongs to a job queued after the latest cancel, which
    // is never stale: a Cancelled is an earlier job's, and would hide the
    // new run (its progress dropped, the recording free to queue again).
    if (is_busy(found->second) && std::holds_alternative<export_state::Cancelled>(state)) return;
  }
  if (const auto* done = std::get_if<export_state::Done>(&state)) {
    if (in_open_folder(app, done->folder) && app.cutlist.peek().recordings.count(name))
      app.cutlist.update([&](Cutlist& cutlist) { cutlist.recordings[name].status = RecordingStatus::Exported; });
    mark_dirty(app);
    save_cutlist(app);
  }
  app.exports.update([&](auto& states) { states[name] = std::move(state); });
}

void take_export_messages(App app) {
  const auto messages = app.export_worker.peek().messages;
  while (auto message = messages->try_recv()) {
    if (auto* loudness = std::get_if<export_msg::Loudness>(&*message)) {
      set_loudness(app, loudness->source, std::move(loudness->map));
    } else {
      auto& state = std::get<export_msg::State>(*message);
      apply_export_state(app, state.file_name, std::move(state.state));
    }
  }
}

// A text is stamped on the first pass that sees it and cleared once it has
// shown more than 10 s; a text replacing it keeps the stamp.
void expire_banner(App app) {
  const auto since = app.error_since.peek();
  if (!app.error.peek()) {
    if (since) app.error_since.set(std::nullopt);
    return;
  }
  const ui::TimePoint now = ui::now();
  if (!since) {
    app.error_since.set(now);
  } else if (now - *since > kBannerShown) {
    app.error.set(std::nullopt);
    app.error_since.set(std::nullopt);
  }
}

void play_preview(App app, AbPreview preview) {
  const Player player = app.player.peek();
  const uint64_t start = preview.start;
  const uint64_t end = preview.end;
  player.set_preview(std::make_shared<const std::vector<float>>(std::move(preview.samples)), start);
  player.set_loop(FrameRange{.start = start, .end = end});
  player.seek(start);
  player.play();
  app.playhead.set_if_changed(start);
  reveal(app, start, true);
  app.ab.set(ab_state::Playing{.b_side = false, .profile = std::move(preview.profile), .start = start, .end = end});
}

// One answer per pass; none once the preview was stopped (its receiver gone).
void take_ab_answer(App app) {
  const auto& pending = app.ab_pending.peek();
  if (!pending) return;
  auto answer = pending->try_recv();
  // A worker that ended without its answer would leave the preview
  // preparing for good.
  if (!answer && pending->closed()) answer = ab_result::Err{std::string(kAbWorkerStopped)};
  if (!answer) return;
  app.ab_pending.set(std::nullopt);
  if (auto* failed = std::get_if<ab_result::Err>(&*answer)) {
    app.error.set(std::string(kAbFailed) + failed->message);
    app.ab.set(ab_state::Off{});
    return;
  }
  play_preview(app, std::move(std::get<ab_result::Ok>(*answer).preview));
}

// Until the download's last event: what follows it waits for the next pass.
void take_download_events(App app) {
  while (const auto& handle = app.download.peek()) {
    auto event = handle->events.try_recv();
    if (!event) return;
    if (auto* progress = std::get_if<download_event::Progress>(&*event)) {
      if (handle->phase != progress->phase)
        app.download.update([&](std::optional<DownloadHandle>& running) { running->phase = progress->phase; });
    } else if (auto* line = std::get_if<download_event::Line>(&*event)) {
      if (!app.download_log.peek()) continue;
      app.download_log.update([&](std::optional<DownloadLog>& log) {
        if (log->lines.size() >= DownloadLog::kMaxLines)
          log->lines.erase(log->lines.begin(), log->lines.end() - (DownloadLog::kMaxLines - 1));
        log->lines.push_back(std::move(line->text));
      });
    } else if (auto* done = std::get_if<download_event::Done>(&*event)) {
      app.download.set(std::nullopt);
      set_download_outcome(app, download_outcome::Done{file_name_string(done->path)});
      open_folder(app, done->path);
      return;
    } else {
      app.download.set(std::nullopt);
      set_download_outcome(app, download_outcome::Failed{std::move(std::get<download_event::Failed>(*event).message)});
      return;
    }
  }
}

// A copy finished after its folder was left gets its entry in its own
// folder's cut list, which the window no longer holds; it is not selected
// and not undoable from here.
void enter_into_own_folder(App app, const Path& copy, const RecordingEdit& edit) {
  const Path folder = copy.parent_path();
  Status entered = [&]() -> Status {
    auto lock = lock_cutlist(folder);
    if (!lock) return std::move(lock).error();
    auto cutlist = Cutlist::load(folder);
    if (!cutlist) return std::move(cutlist).error();
    cutlist->recordings[file_name_string(copy)] = edit;
    return cutlist->save(folder);
  }();
  if (!entered) app.error.set(std::string(kCutlistSaveFailed) + entered.error().text());
}

// The copy gets its planned edit, with every split moved by the frames of
// sound that come before the copy's time 0, and becomes current.
void finish_cleaning(App app, const clean_event::Done& done) {
  CleanJob job = *app.cleaning.take();
  const uint64_t offset = done.offset;
  job.copy = done.copy;
  for (Split& split : job.edit.splits) split.at = saturating_add(split.at, offset);
  if (!in_open_folder(app, job.copy)) {
    enter_into_own_folder(app, job.copy, job.edit);
    return;
  }
  const std::string name = file_name_string(job.copy);
  app.cutlist.update([&](Cutlist& cutlist) { cutlist.recordings[name] = job.edit; });
  mark_dirty(app);
  save_cutlist(app);
  refresh_folder(app, job.copy);
  app.last_cleaned.set(AppliedCuts{.source = std::move(job.source), .copy = std::move(job.copy), .edit = std::move(job.edit)});
}

// Until the job's last event: what follows it waits for the next pass.
void take_cleaning_events(App app) {
  while (const auto& job = app.cleaning.peek()) {
    auto event = job->receiver.try_recv();
    // Nor may a silent worker refuse every delete for good.
    if (!event && job->receiver.closed()) event = clean_event::Failed{std::string(kCleaningWorkerStopped)};
    if (!event) return;
    if (auto* progress = std::get_if<clean_event::Progress>(&*event)) {
      app.cleaning.update([&](std::optional<CleanJob>& running) { running->progress = progress->fraction; });
    } else if (auto* done = std::get_if<clean_event::Done>(&*event)) {
      finish_cleaning(app, *done);
      return;
    } else {
      app.cleaning.set(std::nullopt);
      app.error.set(std::move(std::get<clean_event::Failed>(*event).message));
      return;
    }
  }
}

void save_when_due(App app) {
  const auto since = app.dirty_since.peek();
  const ui::TimePoint now = ui::now();
  if (!since || now - *since <= kSaveAfter) return;
  // A failed write keeps the mark, with its old instant.
  if (const auto& failed = app.cutlist_mtime.peek().failed_at; failed && now - *failed < kRetryAfter) return;
  save_cutlist(app);
}

// How another writer's changes reach the window: the file is looked at
// while nothing is unsaved, so a reload never replaces the window's edits;
// it is read without the lock, and its stamp taken first, so a write in
// between shows at the next look.
void check_cutlist_file(App app) {
  const ui::TimePoint now = ui::now();
  if (app.dirty_since.peek() || now - app.last_disk_check.peek() < kDiskCheckEvery) return;
  app.last_disk_check.set(now);
  const auto folder = app.folder.peek();
  if (!folder) return;
  auto stamp = file_stamp(*folder / kCutlistFileName);
  if (stamp == app.cutlist_mtime.peek().stamp) return;
  auto loaded = Cutlist::load(*folder);
  if (!loaded) {
    // Not read again until it changes again.
    app.cutlist_mtime.update([&](CutlistOnDisk& disk) { disk.stamp = stamp; });
    return;
  }
  app.cutlist_mtime.set(CutlistOnDisk{.stamp = stamp, .cutlist = *loaded});
  if (*loaded != app.cutlist.peek()) {
    app.cutlist.set(std::move(*loaded));
    app.histories.set({});
    app.current_split.set_if_changed(std::nullopt);
    app.focused_part.set_if_changed(std::nullopt);
  }
  // The other writer may have renamed, removed or added a recording.
  const auto current = current_path(app);
  if (!current) return;
  auto listed = list_recording_files(*folder);
  if (!listed || *listed != app.files.peek()) refresh_folder(app, *current);
}

}  // namespace

ui::Task<void> ui_tick_loop(App app) {
  for (;;) {
    co_await ui::sleep_for(kPause);
    poll_workers(app);
  }
}

void poll_workers(App app) {
  take_scanner_events(app);
  mirror_player(app);
  take_export_messages(app);
  expire_banner(app);
  take_ab_answer(app);
  take_download_events(app);
  take_cleaning_events(app);
  save_when_due(app);
  check_cutlist_file(app);
}

}  // namespace sonivera
