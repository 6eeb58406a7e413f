/*
 * Forms the text interface to yt-dlp: it builds the arguments and turns the printed lines back
 * into events, file paths and error texts. The arguments make yt-dlp put markers before progress
 * and saved files, and the readers look for those markers, so template and parser must change
 * together. One reader drains standard output and the other standard error, at the same time, so
 * that neither pipe fills up and stalls yt-dlp. Errors collected from a failed run end up in
 * explain_ytdlp_error.
 */
#include "app/download/ytdlp_command.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "core/text.h"
#include "platform/process/line_reader.h"

namespace sonivera {
namespace {

// Choices between slashes are tried from left to right, so M4A is preferred to MP3.
constexpr std::string_view kAudioFormats = "ba[ext=m4a]/ba[ext=mp3]";
// First a picture of at most 1080 lines with separate M4A sound, then one file holding both, and
// last the picture alone, which gives a silent video.
constexpr std::string_view kVideoFormats =
    "bv*[ext=mp4][vcodec^=avc1][height<=1080]+ba[ext=m4a]/b[ext=mp4][vcodec^=avc1][acodec^=mp4a]/"
    "bv*[ext=mp4][vcodec^=avc1][height<=1080]";
constexpr std::string_view kErrorMarker = "ERROR:";

struct Explanation {
  // One matching piece is enough.
  std::vector<std::string_view> any_of;  // pieces of the error text, exact letter case
  std::string_view text;
  std::string_view video_text = {};  // when a video download needs other words
};

// In order: the first that fits wins (a private video also asks to sign in).
const Explanation kExplanations[] = {
    {{"Requested format is not available"},
     " — this site offers no M4A or MP3 audio for it. If the video has no sound, pick Video to cut its picture",
     " — this site offers no H.264 MP4 video for it; try Audio"},
    {{"members-only", "Join this channel"},
     " — this video is only for the channel's paying members, which the downloader can't sign in as"},
    {{"Private video"}, " — this video is private"},
    {{"Video unavailable", "not available in your country"},
     " — this video was removed, or isn't available where you are"},
    {{"Sign in to confirm", "not a bot", "HTTP Error 403"},
     " — YouTube is refusing this network for now; yt-dlp updates itself daily, so try again later"},
};

// A whole field as a number; "NA" and the like are none.
std::optional<double> read_number(std::string_view field) {
  double value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  // from_chars stops at the first character it can't use, so "12x" would pass as 12 without the
  // comparison with the field's end.
  if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

// A failed send is ignored, because the readers must go on emptying the pipe even when nobody
// listens any more.
void send_event(const Sender<DownloadEvent>& events, DownloadEvent event) { (void)events.send(std::move(event)); }

}  // namespace

std::string_view format_selector(DownloadKind kind) {
  return kind == DownloadKind::Video ? kVideoFormats : kAudioFormats;
}

std::vector<std::string> ytdlp_arguments(DownloadKind kind, const std::filesystem::path& deno,
                                         const std::filesystem::path& ffmpeg,
                                         const std::filesystem::path& download_folder, const std::string& url) {
  // --print alone would silence the progress, so --progress asks for it again, and --newline ends
  // each report with the line break the readers wait for.
  std::vector<std::string> args = {"--ignore-config", "--compat-options", "no-certifi", "--no-playlist",
                                   "--newline",       "--progress",       "--no-colors",  "--encoding",
                                   "utf-8",           "--js-runtimes",    "deno:" + path_text(deno),
                                   "-f",              std::string(format_selector(kind))};
  // Video may need picture and sound merged, hence ffmpeg. For audio run_ytdlp passes an empty
  // ffmpeg path, so fixups that would want it are turned off.
  if (kind == DownloadKind::Video)
    args.insert(args.end(), {"--ffmpeg-location", path_text(ffmpeg), "--merge-output-format", "mp4"});
  else
    args.insert(args.end(), {"--fixup", "never"});
  // The order of the progress fields is the one parse_progress_line reads. The title is cut to 150
  // bytes to leave room for the id and extension in a file name. The address stays last, after
  // "--", so that it can't be read as an option.
  args.insert(args.end(),
              {"--progress-template",
               "download:" + std::string(kProgressMarker) +
                   " %(progress.status)s %(progress.downloaded_bytes)s %(progress.total_bytes)s "
                   "%(progress.total_bytes_estimate)s",
               "--print", "after_move:" + std::string(kFileMarker) + " %(filepath)s", "-P", path_text(download_folder),
               "-o", "%(title).150B [%(id)s].%(ext)s", "--", url});
  return args;
}

// None means the line is not a progress line and the caller treats it as text. The fields are
// status, bytes so far, total and estimated total: "downloading 250 1000 NA" gives 0.25, and
// "downloading 250 NA 500" falls back to the estimate and gives 0.5.
std::optional<DownloadPhase> parse_progress_line(std::string_view line) {
  using download_phase::Converting;
  using download_phase::Downloading;
  if (!line.starts_with(kProgressMarker)) return std::nullopt;
  const auto fields = split_white_space(line.substr(kProgressMarker.size()));
  if (fields.empty()) return Downloading{};
  if (fields[0] == "finished") return Converting{};
  if (fields.size() < 3) return Downloading{};
  std::optional<double> total = read_number(fields[2]);
  if (!total && fields.size() > 3) total = read_number(fields[3]);
  const std::optional<double> downloaded = read_number(fields[1]);
  // Written as a negation so that a total of "nan" is refused along with zero and negative ones.
  if (!total || !(*total > 0) || !downloaded) return Downloading{};
  const double fraction = *downloaded / *total;
  // "nan" and "inf" read as numbers too; an unknown fraction is the honest answer.
  if (std::isnan(fraction)) return Downloading{};
  // An estimate can be too low: 600 bytes of an estimated 500 would be 1.2 and is held at 1.
  return Downloading{float(std::clamp(fraction, 0.0, 1.0))};
}

std::vector<std::filesystem::path> read_ytdlp_files(platform::Pipe out, const Sender<DownloadEvent>& events) {
  std::vector<std::filesystem::path> files;
  platform::LineReader lines(std::move(out), platform::InvalidUtf8::replace);
  while (auto line = lines.next()) {
    if (line->starts_with(kFileMarker)) {
      const std::string path(trim_white_space(std::string_view(*line).substr(kFileMarker.size())));
      send_event(events, download_event::Line{"Saved " + path});
      // Paths keep the order in which they were printed; run_ytdlp takes the last one.
      files.emplace_back(path);
    } else if (auto phase = parse_progress_line(*line)) {
      send_event(events, download_event::Progress{*phase});
    } else {
      send_event(events, download_event::Line{*std::move(line)});
    }
  }
  return files;
}

std::vector<std::string> read_ytdlp_output(platform::Pipe err, Sender<DownloadEvent> events) {
  std::vector<std::string> errors;
  platform::LineReader lines(std::move(err), platform::InvalidUtf8::replace);
  while (auto line = lines.next()) {
    if (auto phase = parse_progress_line(*line)) {
      send_event(events, download_event::Progress{*phase});
      continue;
    }
    // The error text is copied before the line is moved into its event below, so an error is both
    // collected and shown in the log.
    if (line->starts_with(kErrorMarker))
      errors.emplace_back(trim_white_space(std::string_view(*line).substr(kErrorMarker.size())));
    send_event(events, download_event::Line{*std::move(line)});
  }
  return errors;
}

// A text that fits no explanation is passed on with only the opening words added.
std::string explain_ytdlp_error(std::string_view text, DownloadKind kind) {
  std::string message = "Download failed: " + std::string(text);
  for (const auto& e : kExplanations) {
    if (std::none_of(e.any_of.begin(), e.any_of.end(), [&](auto piece) { return text.find(piece) != text.npos; }))
      continue;
    // The video wording is used only where the entry has one; otherwise both kinds share the same
    // text.
    message += kind == DownloadKind::Video && !e.video_text.empty() ? e.video_text : e.text;
    break;
  }
  return message;
}

}  // namespace sonivera
