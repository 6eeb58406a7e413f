#include "app/state.h"

#include <utility>

#include "app/preferences.h"
#include "core/recording_files.h"
#include "ui/task.h"

namespace sonivera {
namespace {

// Without a usable preference.
constexpr double kDefaultSidebarWidth = 280.0;

}  // namespace

// Every signal handle is one shared pointer: a field added or lost shows here.
static_assert(sizeof(App) == 39 * sizeof(Signal<bool>));

App App::create(const AppWorkers& workers) {
  // A braced list runs its initialisers in order, so the workers start and
  // the signals appear in the order of the fields.
  return App{
      .folder = Signal<std::optional<std::filesystem::path>>(),
      .files = Signal<std::vector<std::filesystem::path>>(),
      .selected = Signal<std::optional<size_t>>(),
      .scans = Signal<std::map<std::filesystem::path, ScanState>>(),
      .playhead = Signal<uint64_t>(0),
      .playing = Signal<bool>(false),
      .view = Signal<ViewWindow>(),
      .error = Signal<std::optional<std::string>>(),
      .focus_target = Signal<std::optional<ui::Element>>(),
      .player = Signal<Player>(workers.player()),
      .scanner = Signal<Scanner>(workers.scanner()),
      .cutlist = Signal<Cutlist>(),
      .dirty_since = Signal<std::optional<ui::TimePoint>>(),
      .cutlist_mtime = Signal<CutlistOnDisk>(),
      .last_disk_check = Signal<ui::TimePoint>(ui::now()),
      .histories = Signal<std::map<std::string, EditHistory>>(),
      .current_split = Signal<std::optional<size_t>>(),
      .focused_part = Signal<std::optional<size_t>>(),
      .split_drag = Signal<std::optional<SplitDrag>>(),
      .editing_title = Signal<std::optional<size_t>>(),
      .renaming = Signal<bool>(false),
      .preview_cuts = Signal<bool>(false),
      .delete_target = Signal<std::optional<std::filesystem::path>>(),
      .sidebar_width = Signal<double>(read_sidebar_width().value_or(kDefaultSidebarWidth)),
      .resizing_sidebar = Signal<bool>(false),
      .cleaning = Signal<std::optional<CleanJob>>(),
      .last_cleaned = Signal<std::optional<AppliedCuts>>(),
      .paste_text = Signal<std::optional<std::string>>(),
      .export_worker = Signal<ExportWorker>(spawn_export_worker()),
      .exports = Signal<std::map<std::string, ExportState>>(),
      .loudness = Signal<std::map<std::filesystem::path, std::shared_ptr<const LoudnessMap>>>(),
      .ab = Signal<AbState>(),
      .ab_pending = Signal<std::optional<Receiver<AbResult>>>(),
      .url_text = Signal<std::optional<std::string>>(),
      .download = Signal<std::optional<DownloadHandle>>(),
      .download_log = Signal<std::optional<DownloadLog>>(),
      .mcp_open = Signal<bool>(false),
      .picker_open = Signal<bool>(false),
      .error_since = Signal<std::optional<ui::TimePoint>>(),
  };
}

std::optional<std::filesystem::path> current_path(App app) {
  auto selected = app.selected.read();
  const auto& files = app.files.read();
  if (!selected || *selected >= files.size()) return std::nullopt;
  return files[*selected];
}

std::optional<std::string> current_name(App app) {
  auto path = current_path(app);
  if (!path) return std::nullopt;
  return file_name_string(*path);
}

std::shared_ptr<const Scan> current_scan(App app) {
  auto path = current_path(app);
  if (!path) return nullptr;
  const auto& scans = app.scans.read();
  auto found = scans.find(*path);
  if (found == scans.end()) return nullptr;
  const auto* ready = std::get_if<scan_state::Ready>(&found->second);
  return ready ? ready->scan : nullptr;
}

Player player_handle(App app) { return app.player.read(); }

// The request goes out at once, not from a task: a task belongs to the
// component whose handler calls this, and a title editor that closes itself
// would cancel it before it ran, leaving the focus nowhere.
void focus_main(App app) {
  if (auto target = app.focus_target.peek()) (void)target->focus();
}

}  // namespace sonivera
