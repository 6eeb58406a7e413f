// The window's whole state: one App of 39 signals, made once by the root
// component and provided to every view as a context. Copying an App copies
// the handles, not the state. Every action is a free function taking the App
// by value, in the module of what it does; each field's type lives in that
// module's header, which declares App ahead, so a new action needs no edit
// here. Only the main thread touches the signals.
//
//   App app = App::create();                 // starts the three worker threads
//   if (auto path = current_path(app)) ...   // in a render this subscribes
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/ab.h"
#include "app/cleaning.h"
#include "app/cutlist_edit.h"
#include "app/download.h"
#include "app/exporting.h"
#include "app/review.h"
#include "audio/player.h"
#include "audio/scan.h"
#include "audio/scanner.h"
#include "core/cutlist.h"
#include "core/edit_history.h"
#include "core/loudness_map.h"
#include "ui/clock.h"
#include "ui/reactive.h"
#include "ui/runtime.h"

namespace sonivera {

using ui::Signal;

// The visible part of the detail waveform. Its end is start + span × rate
// frames, truncated; no end is stored.
struct ViewWindow {
  uint64_t start = 0;  // first visible frame
  double span = 20.0;  // seconds shown

  bool operator==(const ViewWindow&) const = default;
};

// A recording's analysis as the window knows it; no entry: not seen yet.
namespace scan_state {
struct Analysing {
  float fraction = 0;
  bool operator==(const Analysing&) const = default;
};
struct Ready {
  std::shared_ptr<const Scan> scan;
  bool operator==(const Ready&) const = default;
};
struct Failed {
  std::string message;
  bool operator==(const Failed&) const = default;
};
}  // namespace scan_state

using ScanState = std::variant<scan_state::Analysing, scan_state::Ready, scan_state::Failed>;

// How App::create makes the player and the scanner; tests give a player on a
// null output device and a scanner with stand-in work.
struct AppWorkers {
  std::function<Player()> player = [] { return Player::create(); };
  std::function<Scanner()> scanner = [] { return Scanner(); };
};

// Recordings are named by path in `files`, `scans` and `loudness`, by file
// name (current_name) in the cut list, `histories` and `exports`.
struct App {
  Signal<std::optional<std::filesystem::path>> folder;
  Signal<std::vector<std::filesystem::path>> files;  // by lower-cased file name
  Signal<std::optional<size_t>> selected;            // index into `files`
  Signal<std::map<std::filesystem::path, ScanState>> scans;
  Signal<uint64_t> playhead;  // frames
  Signal<bool> playing;
  Signal<ViewWindow> view;
  Signal<std::optional<std::string>> error;         // the error banner
  Signal<std::optional<ui::Element>> focus_target;  // takes the keyboard focus back
  Signal<Player> player;
  Signal<Scanner> scanner;
  Signal<Cutlist> cutlist;
  Signal<std::optional<ui::TimePoint>> dirty_since;  // changed and not yet saved
  Signal<CutlistOnDisk> cutlist_mtime;               // the file as last read or written
  Signal<ui::TimePoint> last_disk_check;
  Signal<std::map<std::string, EditHistory>> histories;
  Signal<std::optional<size_t>> current_split;
  Signal<std::optional<size_t>> focused_part;  // track index
  Signal<std::optional<SplitDrag>> split_drag;
  Signal<std::optional<size_t>> editing_title;  // track index
  Signal<bool> renaming;
  Signal<bool> preview_cuts;
  Signal<std::optional<std::filesystem::path>> delete_target;
  Signal<double> sidebar_width;  // pixels
  Signal<bool> resizing_sidebar;
  Signal<std::optional<CleanJob>> cleaning;
  Signal<std::optional<AppliedCuts>> last_cleaned;
  Signal<std::optional<std::string>> paste_text;
  Signal<ExportWorker> export_worker;
  Signal<std::map<std::string, ExportState>> exports;
  Signal<std::map<std::filesystem::path, std::shared_ptr<const LoudnessMap>>> loudness;
  Signal<AbState> ab;
  Signal<std::optional<Receiver<AbResult>>> ab_pending;
  Signal<std::optional<std::string>> url_text;
  Signal<std::optional<DownloadHandle>> download;
  Signal<std::optional<DownloadLog>> download_log;
  Signal<bool> mcp_open;
  Signal<bool> picker_open;
  Signal<std::optional<ui::TimePoint>> error_since;

  // The signals in the order above, on the main thread, with a runtime
  // current (its clock stamps last_disk_check). Starts "sonivera-audio",
  // "sonivera-scan" and "sonivera-export" and reads the sidebar's width.
  static App create(const AppWorkers& workers = {});
};

// The entry of `files` at `selected`; none without a selection inside it.
std::optional<std::filesystem::path> current_path(App app);
// The current recording's key: its file name as text (U+FFFD for bytes that
// are not UTF-8), empty without a file name; none without a recording.
std::optional<std::string> current_name(App app);
// The current recording's analysis once it is ready.
std::shared_ptr<const Scan> current_scan(App app);
// A copy of the player handle.
Player player_handle(App app);
// Gives the keyboard focus back to focus_target, if one is mounted; a
// failure is ignored.
void focus_main(App app);

}  // namespace sonivera
