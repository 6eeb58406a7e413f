// Downloads of a recording from a web address: what a download reports, the
// window's handle on the running one, the log the window keeps of the last
// one, and the window's download actions.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/channel.h"

namespace sonivera {

struct App;

// What a download keeps: the sound as WAV, or the video as MP4.
enum class DownloadKind { Audio, Video };

namespace download_phase {
struct SettingUp {
  float fraction = 0;
  bool operator==(const SettingUp&) const = default;
};
struct FetchingInfo {
  bool operator==(const FetchingInfo&) const = default;
};
struct Downloading {
  std::optional<float> fraction;
  bool operator==(const Downloading&) const = default;
};
struct Converting {
  std::optional<float> fraction;
  bool operator==(const Converting&) const = default;
};
}  // namespace download_phase

using DownloadPhase = std::variant<download_phase::SettingUp, download_phase::FetchingInfo, download_phase::Downloading,
                                   download_phase::Converting>;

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

// The running download.
struct DownloadHandle {
  Receiver<DownloadEvent> events;
  std::shared_ptr<std::atomic<bool>> cancelled;
  DownloadPhase phase = download_phase::FetchingInfo{};  // the last one applied
};

namespace download_outcome {
struct Done {
  std::string file_name;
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
  DownloadOutcome outcome = download_outcome::Running{};
  std::vector<std::string> lines;  // oldest first
  bool expanded = false;

  bool operator==(const DownloadLog&) const = default;
};

// Opens the link dialog with an empty field, unless a download runs.
void open_url_dialog(App app);
void start_download(App app, std::string text, DownloadKind kind);
void cancel_download(App app);
void set_download_outcome(App app, DownloadOutcome outcome);

}  // namespace sonivera
