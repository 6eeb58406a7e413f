#include "app/opening.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "app/ab.h"
#include "app/cutlist_edit.h"
#include "app/detection.h"
#include "app/preferences.h"
#include "app/state.h"
#include "core/file_stamp.h"
#include "core/recording_files.h"

namespace sonivera {
namespace {

using Path = std::filesystem::path;

constexpr std::string_view kListFailed = "Could not read {}: {}";
constexpr std::string_view kCutlistFailed = "Could not read the cutlist in {}: {}";

// The message with the folder and the error's text in its two places.
std::string message(std::string_view pattern, const Path& folder, const Error& error) {
  std::string text(pattern);
  text.replace(text.find("{}"), 2, path_text(folder));
  text.replace(text.find("{}"), 2, error.text());
  return text;
}

// The folder to open and the recording to select in it. The path is made
// absolute first: the folder goes into "last-folder", which the agent
// process reads from a working folder of its own.
std::pair<Path, std::optional<Path>> folder_and_recording(const Path& given) {
  std::error_code ec;
  Path path = std::filesystem::absolute(given, ec);
  if (ec) path = given;
  path = path.lexically_normal();
  // "music/" is the folder "music", not an empty name inside it.
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  if (std::filesystem::is_directory(path, ec)) return {path, std::nullopt};
  Path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  return {folder, path};
}

// Hands the scanner every listed recording without a finished analysis, in
// list order, in place of what it had queued. App.scans itself keeps every
// analysis, of this folder or another.
void queue_unanalysed(App app, const std::vector<Path>& listed) {
  std::vector<Path> queue;
  const auto& scans = app.scans.peek();
  for (const Path& path : listed) {
    auto found = scans.find(path);
    if (found == scans.end() || !std::holds_alternative<scan_state::Ready>(found->second)) queue.push_back(path);
  }
  app.scanner.update([&](Scanner& scanner) { scanner.set_scan_queue(std::move(queue)); });
}

// The position of `path` in the list, compared component by component;
// else the first.
size_t index_of(const std::vector<Path>& listed, const std::optional<Path>& path) {
  if (path) {
    auto found = std::find(listed.begin(), listed.end(), *path);
    if (found != listed.end()) return static_cast<size_t>(found - listed.begin());
  }
  return 0;
}

}  // namespace

void open_folder(App app, const std::filesystem::path& path) {
  auto [folder, recording] = folder_and_recording(path);
  auto listed = list_recording_files(folder);
  if (!listed) {
    app.error.set(message(kListFailed, folder, listed.error()));
    return;
  }
  // Pending edits belong to the folder open until now. When that write
  // fails (the folder may be gone) they stay in its cut list, shown by the
  // save's banner, and the new folder opens all the same.
  save_cutlist(app);
  // The stamp before the read: a write in between then shows as a change.
  auto stamp = file_stamp(folder / kCutlistFileName);
  auto cutlist = Cutlist::load(folder);
  if (!cutlist) {
    app.error.set(message(kCutlistFailed, folder, cutlist.error()));
    return;
  }
  app.cutlist.set(*cutlist);
  app.cutlist_mtime.set(CutlistOnDisk{.stamp = stamp, .cutlist = std::move(*cutlist)});
  // The list just read is the file's: a mark left by the old folder's
  // failed save must not write it over.
  app.dirty_since.set_if_changed(std::nullopt);
  app.histories.set({});
  save_last_folder(folder);
  queue_unanalysed(app, *listed);
  const size_t index = index_of(*listed, recording);
  const bool empty = listed->empty();
  app.files.set(std::move(*listed));
  app.folder.set(folder);
  app.selected.set(std::nullopt);
  app.player.peek().unload();
  if (!empty) select_recording(app, index);
}

void refresh_folder(App app, const std::filesystem::path& keep) {
  const auto folder = app.folder.peek();
  if (!folder) return;
  auto listed = list_recording_files(*folder);
  if (!listed) {
    app.error.set(message(kListFailed, *folder, listed.error()));
    return;
  }
  queue_unanalysed(app, *listed);
  const size_t index = index_of(*listed, keep);
  const bool empty = listed->empty();
  app.files.set(std::move(*listed));
  // Cleared first, so the kept recording is selected afresh.
  app.selected.set(std::nullopt);
  if (!empty) select_recording(app, index);
}

void select_recording(App app, size_t index) {
  if (app.selected.peek() == index || index >= app.files.peek().size()) return;
  app.selected.set(index);
  stop_ab(app);
  app.current_split.set_if_changed(std::nullopt);
  app.focused_part.set_if_changed(std::nullopt);
  app.split_drag.set_if_changed(std::nullopt);
  app.editing_title.set_if_changed(std::nullopt);
  app.renaming.set_if_changed(false);
  app.paste_text.set_if_changed(std::nullopt);
  const Player& player = app.player.peek();
  player.unload();
  app.playhead.set_if_changed(0);
  app.playing.set_if_changed(false);
  app.view.set_if_changed(ViewWindow{.start = 0, .span = app.view.peek().span});

  const Path path = app.files.peek()[index];
  const auto& scans = app.scans.peek();
  auto found = scans.find(path);
  const auto* ready = found == scans.end() ? nullptr : std::get_if<scan_state::Ready>(&found->second);
  const std::shared_ptr<const Scan> scan = ready ? ready->scan : nullptr;

  edit_current_recording(app, [&](RecordingEdit& edit) {
    if (edit.status == RecordingStatus::Todo) edit.status = RecordingStatus::InProgress;
    // The tick detects a recording when its scan arrives, but not one of a
    // folder that was not open then; its detection is completed here.
    if (scan) ensure_detected(edit, *scan);
  });
  // Every selection writes, changed or not.
  save_cutlist(app);

  if (found == scans.end() || std::holds_alternative<scan_state::Analysing>(found->second)) {
    app.scanner.update([&](Scanner& scanner) { scanner.request_scan(path); });
  } else if (scan) {
    load_player(player, path, *scan);
    if (!app.loudness.peek().count(path))
      app.scanner.update([&](Scanner& scanner) { scanner.request_loudness(path, scan); });
  }
  // Failed: it stays unloaded, and the view shows why.
}

void step_recording(App app, int64_t step) {
  const size_t count = app.files.peek().size();
  if (count == 0) return;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const auto selected = app.selected.peek();
  const int64_t from = selected ? static_cast<int64_t>(std::min<size_t>(*selected, kMax)) : -1;
  int64_t to = 0;
  if (__builtin_add_overflow(from, step, &to))
    to = step < 0 ? std::numeric_limits<int64_t>::min() : kMax;
  select_recording(app, static_cast<size_t>(std::clamp<int64_t>(to, 0, static_cast<int64_t>(count - 1))));
}

void load_player(const Player& player, const std::filesystem::path& path, const Scan& scan) {
  player.load(path, scan.mp3, scan.info.frames);
}

}  // namespace sonivera
