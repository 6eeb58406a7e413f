// How a download talks to yt-dlp: the command line it runs yt-dlp with, the
// marked lines yt-dlp writes back on its two pipes and the events they
// become, and yt-dlp's typical errors explained in the user's terms. Used by
// run_ytdlp.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/download.h"
#include "core/channel.h"
#include "platform/process/process.h"

namespace sonivera {

// yt-dlp writes these at the start of its progress and saved-file lines.
inline constexpr std::string_view kProgressMarker = "SONIVERA-PROGRESS";
inline constexpr std::string_view kFileMarker = "SONIVERA-FILE";

// yt-dlp's format choice: M4A or MP3 sound; or H.264 MP4 video of at most
// 1080 lines with M4A sound, else a single H.264/AAC MP4, else the video alone.
std::string_view format_selector(DownloadKind kind);

// Every argument after the program's name, one element each, the address
// last after "--" so that it can never read as an option. `ffmpeg` is used
// only for video, which needs it to merge the two streams.
std::vector<std::string> ytdlp_arguments(DownloadKind kind, const std::filesystem::path& deno,
                                         const std::filesystem::path& ffmpeg,
                                         const std::filesystem::path& download_folder, const std::string& url);

// The phase a "SONIVERA-PROGRESS {status} {downloaded} {total} {estimate}"
// line reports; none for any other line. yt-dlp writes "NA" for an unknown
// number; the estimate stands in only for a total that is not a number.
std::optional<DownloadPhase> parse_progress_line(std::string_view line);

// Reads yt-dlp's output pipe to its end: a "SONIVERA-FILE {path}" line
// becomes the log line "Saved {path}", progress lines become progress, any
// other line goes to the log. Answers the reported files in order.
std::vector<std::filesystem::path> read_ytdlp_files(platform::Pipe out, const Sender<DownloadEvent>& events);

// Reads yt-dlp's error pipe to its end (the body of the thread that reads
// it): progress lines become progress, every other line goes to the log.
// Answers the texts of its "ERROR:" lines, trimmed.
std::vector<std::string> read_ytdlp_output(platform::Pipe err, Sender<DownloadEvent> events);

// "Download failed: {text}", with the first explanation that fits the text.
std::string explain_ytdlp_error(std::string_view text, DownloadKind kind);

}  // namespace sonivera
