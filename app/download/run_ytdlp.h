// One whole download on the calling thread: yt-dlp and deno installed into
// the tools folder on first use (and yt-dlp's self-update at most once a
// day), ffmpeg for videos, yt-dlp run into the download folder while its
// lines become events, and downloaded AAC sound converted to WAV. The
// window's download thread and the agent's blocking download both run it.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "app/download.h"
#include "core/channel.h"
#include "core/error.h"

namespace sonivera {

// The seconds after a self-update check before yt-dlp checks again.
inline constexpr std::chrono::seconds kSelfUpdateInterval{86400};

// Sonivera/Downloads in the user's music folder, else in $HOME, else in the
// current folder. Not created here.
std::filesystem::path download_dir();

// Stamps "yt-dlp.checked" in the tools folder with the present time; a
// failure is ignored.
void mark_ytdlp_checked(const std::filesystem::path& tools);

// Whether yt-dlp should update itself, given the marker's modification time
// (none: unreadable): when it is in the future or more than a day old.
bool self_update_due(std::optional<std::filesystem::file_time_type> checked, std::filesystem::file_time_type now);

// Runs the download and answers the saved file: the WAV for sound (an MP3
// as it came), the MP4 for video. It sends Progress and Line events on the
// way, never Done or Failed. `child` receives yt-dlp while it runs, so that
// another thread can kill it; the cancelled flag is read by the installers
// and after yt-dlp started and ended ("cancelled"). A file yt-dlp reports
// counts only when it lies inside the download folder.
Result<std::filesystem::path> run_ytdlp(const std::string& url, DownloadKind kind,
                                        const std::filesystem::path& download_folder,
                                        const std::filesystem::path& tools, ChildSlot& child,
                                        const std::atomic<bool>& cancelled, const Sender<DownloadEvent>& events);

}  // namespace sonivera
