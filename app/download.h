// Downloads of a recording from a web address through yt-dlp: what a
// download reports, the window's handle on the running one, the log the
// window keeps of the last one, the window's download actions, and the
// agent's blocking download. The download itself (tools, yt-dlp's run, the
// WAV conversion) is download/run_ytdlp.h; yt-dlp's command line and lines
// are download/ytdlp_command.h.
//
//   start_download(app, "https://…", DownloadKind::Audio);  // a thread of its own
//   ... every tick: take the events of app.download's handle and apply them ...
//   cancel_download(app);                                    // the panel's Cancel
//
//   auto wav = download_blocking(url, DownloadKind::Audio);  // the agent: waits
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/error.h"
#include "platform/process/process.h"

namespace sonivera {

struct App;

// What a download keeps: the sound as WAV, or the video as MP4.
enum class DownloadKind { Audio, Video };

// What a download is doing. Equal phases have equal data (two unknown
// fractions are equal), so a consumer can skip a repeated one.
namespace download_phase {
struct SettingUp {  // installing yt-dlp, deno or ffmpeg
  float fraction = 0;
  bool operator==(const SettingUp&) const = default;
};
struct FetchingInfo {  // yt-dlp is being prepared or started
  bool operator==(const FetchingInfo&) const = default;
};
struct Downloading {
  std::optional<float> fraction;
  bool operator==(const Downloading&) const = default;
};
struct Converting {  // after a finished transfer, or the AAC sound to WAV
  std::optional<float> fraction;
  bool operator==(const Converting&) const = default;
};
}  // namespace download_phase

using DownloadPhase = std::variant<download_phase::SettingUp, download_phase::FetchingInfo, download_phase::Downloading,
                                   download_phase::Converting>;

// A message from a download to its owner. Done or Failed is the last one.
namespace download_event {
struct Progress {
  DownloadPhase phase;
};
struct Line {
  std::string text;
};
struct Done {
  std::filesystem::path path;  // the saved file
};
struct Failed {
  std::string message;
};
}  // namespace download_event

using DownloadEvent =
    std::variant<download_event::Progress, download_event::Line, download_event::Done, download_event::Failed>;

// The running yt-dlp of a download, shared by its thread and its owner so
// that a cancel can kill it. Empty before yt-dlp starts and after it was
// waited for; the thread waits while holding the lock, so a kill never
// reaches a process that was already reaped.
struct ChildSlot {
  std::mutex mutex;
  std::optional<platform::Process> process;
};

// The window's handle on one running download. Dropping it drops the
// receiving end: the thread's later events are lost, and it runs on until
// yt-dlp ends.
struct DownloadHandle {
  Receiver<DownloadEvent> events;
  std::shared_ptr<ChildSlot> child = std::make_shared<ChildSlot>();
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  DownloadPhase phase = download_phase::FetchingInfo{};  // the last one applied

  // Sets the cancelled flag and kills yt-dlp's process group, if it runs;
  // the thread then sends nothing more.
  void cancel() const;
};

// Starts the download on a detached thread "sonivera-download" (the system
// keeps "sonivera-downlo"), which runs run_ytdlp and sends Done or Failed
// last, or nothing once cancelled. Error: "Could not start the download: …".
Result<DownloadHandle> spawn_download(std::string url, DownloadKind kind, std::filesystem::path download_folder,
                                      std::filesystem::path tools);

namespace download_outcome {
struct Done {
  std::string file_name;  // without its folder
  bool operator==(const Done&) const = default;
};
struct Failed {
  std::string message;
  bool operator==(const Failed&) const = default;
};
struct Running {
  bool operator==(const Running&) const = default;
};
}  // namespace download_outcome

using DownloadOutcome = std::variant<download_outcome::Done, download_outcome::Failed, download_outcome::Running>;

// What the download log panel shows of the last download.
struct DownloadLog {
  static constexpr size_t kMaxLines = 300;

  DownloadOutcome outcome = download_outcome::Running{};
  std::vector<std::string> lines;  // oldest first, at most kMaxLines
  bool expanded = false;

  bool operator==(const DownloadLog&) const = default;
};

// Opens the link dialog with an empty field, unless a download runs.
void open_url_dialog(App app);
// Starts downloading the trimmed address into download_dir() with a new log;
// a text that does not start with "https://" or "http://" only sets the
// error banner.
void start_download(App app, std::string text, DownloadKind kind);
// Cancels the running download, forgets its handle and records "Download
// cancelled".
void cancel_download(App app);
// Records how the last download ended in its log, if one is shown; a
// failure unfolds the log.
void set_download_outcome(App app, DownloadOutcome outcome);

// The agent's download: run_ytdlp into download_dir() on the calling thread,
// without cancel or progress; the saved file or the failure's message.
Result<std::filesystem::path> download_blocking(const std::string& url, DownloadKind kind);

}  // namespace sonivera
