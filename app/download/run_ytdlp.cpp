#include "app/download/run_ytdlp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/download/ytdlp_command.h"
#include "app/tools.h"
#include "audio/mp4_boxes.h"
#include "audio/wav_file.h"
#include "core/text.h"
#include "platform/folders/folders.h"
#include "platform/process/process.h"

namespace sonivera {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMarkerName = "yt-dlp.checked";

void send_download_phase(const Sender<DownloadEvent>& events, DownloadPhase phase) {
  (void)events.send(download_event::Progress{phase});
}

void send_download_line(const Sender<DownloadEvent>& events, std::string text) {
  (void)events.send(download_event::Line{std::move(text)});
}

// The progress of an installation, as the phase of setting up.
ProgressFn setup_progress(const Sender<DownloadEvent>& events) {
  return [&events](float fraction) { send_download_phase(events, download_phase::SettingUp{fraction}); };
}

// Installation step k of n fills the k-th of n equal parts of `progress`.
ProgressFn scaled_progress(const ProgressFn& progress, int k, int n) {
  return [&progress, k, n](float fraction) { progress((float(k) + fraction) / float(n)); };
}

ProgressFn convert_progress(const Sender<DownloadEvent>& events) {
  return [&events](float fraction) { send_download_phase(events, download_phase::Converting{fraction}); };
}

CancelCheck is_cancelled(const std::atomic<bool>& cancelled) {
  return [&cancelled] { return cancelled.load(); };
}

bool is_m4a(const fs::path& path) { return ascii_lower(path_text(path.extension())) == ".m4a"; }

// Takes yt-dlp out of the slot and waits for it while holding the lock, so
// that a cancel in that moment waits too and then finds the slot empty.
Result<platform::ExitStatus> wait_child(ChildSlot& child) {
  std::lock_guard lock(child.mutex);
  std::optional<platform::Process> process = std::exchange(child.process, std::nullopt);
  if (!process) return Error::os(ECHILD);
  return process->wait();
}

Error wav_conversion_error(Error error) { return std::move(error).context("Could not convert the download to WAV"); }

// Whether the canonical `file` lies below the canonical `folder`.
bool lies_inside(const fs::path& file, const fs::path& folder) {
  const auto [in_file, in_folder] = std::mismatch(file.begin(), file.end(), folder.begin(), folder.end());
  return in_folder == folder.end() && in_file != file.end();
}

// The file yt-dlp reported, when it is a file inside the download folder.
// The saved file is opened, handed to the agent and, for M4A, deleted: a
// path that leads elsewhere (through "..", a link, a name made from the
// page) must count as no file at all.
std::optional<fs::path> accepted_file(const fs::path& reported, const fs::path& download_folder) {
  std::error_code ec;
  if (!fs::is_regular_file(reported, ec)) return std::nullopt;
  const fs::path file = fs::canonical(reported, ec);
  if (ec) return std::nullopt;
  const fs::path folder = fs::canonical(download_folder, ec);
  if (ec || !lies_inside(file, folder)) return std::nullopt;
  return file;
}

// yt-dlp updates itself, with input and outputs on /dev/null: our standard
// output may be the agent's protocol channel. Whatever it does, the next
// check is a day away.
void self_update(const fs::path& ytdlp, const fs::path& tools) {
  const platform::Command command{ytdlp, {"--ignore-config", "--compat-options", "no-certifi", "-U"}};
  if (auto update = platform::Process::start(command)) (void)update->wait();
  mark_ytdlp_checked(tools);
}

std::optional<fs::file_time_type> marker_time(const fs::path& tools) {
  std::error_code ec;
  const auto time = fs::last_write_time(tools / kMarkerName, ec);
  if (ec) return std::nullopt;
  return time;
}

// The downloaded file made ready: a note for a silent video, the M4A
// sound converted to WAV.
Result<fs::path> finish_file(const fs::path& file, DownloadKind kind, const CancelCheck& cancel,
                             const Sender<DownloadEvent>& events) {
  if (kind == DownloadKind::Video) {
    if (silent_video_duration(file)) send_download_line(events, "This video has no sound: split it by hand with M.");
    return file;
  }
  if (!is_m4a(file)) return file;
  send_download_phase(events, download_phase::Converting{});
  send_download_line(events, "Converting the AAC audio to WAV…");
  fs::path wav = file;
  wav.replace_extension("wav");
  // A cancel stops the conversion too; the M4A stays, as after any failure.
  if (auto converted = convert_to_wav(file, wav, convert_progress(events), cancel); !converted) {
    if (converted.error().is_cancelled()) return std::move(converted).error();
    return wav_conversion_error(std::move(converted).error());
  }
  std::error_code ignored;
  fs::remove(file, ignored);
  return wav;
}

}  // namespace

fs::path download_dir() {
  auto base = platform::music_folder();
  if (!base) base = platform::home_folder();
  return base.value_or(".") / "Sonivera" / "Downloads";
}

void mark_ytdlp_checked(const fs::path& tools) {
  const fs::path marker = tools / kMarkerName;
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // Emptying an empty file need not touch its time; the time is the mark.
  (void)::futimens(fd, nullptr);
  ::close(fd);
}

bool self_update_due(std::optional<fs::file_time_type> checked, fs::file_time_type now) {
  if (!checked || *checked > now) return true;
  return now - *checked > kSelfUpdateInterval;
}

Result<fs::path> run_ytdlp(const std::string& url, DownloadKind kind, const fs::path& download_folder,
                           const fs::path& tools, ChildSlot& child, const std::atomic<bool>& cancelled,
                           const Sender<DownloadEvent>& events) {
  const fs::path ytdlp = program_path(tools, kYtdlpRelease);
  const fs::path deno = program_path(tools, kDenoRelease);
  std::error_code ec;
  const bool install_ytdlp = !fs::is_regular_file(ytdlp, ec);
  const bool install_deno = !fs::is_regular_file(deno, ec);
  const int n = int(install_ytdlp) + int(install_deno);
  int k = 0;
  const CancelCheck cancel = is_cancelled(cancelled);
  const ProgressFn setting_up = setup_progress(events);

  if (n > 0) {
    fs::create_directories(tools, ec);
    if (ec) return Error::os(ec.value()).context("Could not create " + path_text(tools));
  }
  // Each under its tool's lock: another download or the other mode's
  // process may be installing the same tool.
  if (install_ytdlp) {
    auto installed = ensure_tool(tools, kYtdlpRelease, published_digest, scaled_progress(setting_up, k, n), cancel);
    if (!installed) return std::move(installed).error();
    mark_ytdlp_checked(tools);  // a fresh install counts as a check
    k = 1;
  }
  if (install_deno) {
    auto installed =
        ensure_tool(tools, kDenoRelease, published_asset_digest, scaled_progress(setting_up, k, n), cancel);
    if (!installed) return std::move(installed).error();
  }
  if (n == 0 && self_update_due(marker_time(tools), fs::file_time_type::clock::now())) self_update(ytdlp, tools);

  fs::path ffmpeg;
  if (kind == DownloadKind::Video) {
    auto installed = ensure_ffmpeg(tools, setting_up, cancel);
    if (!installed) return std::move(installed).error();
    ffmpeg = *std::move(installed);
  }

  send_download_phase(events, download_phase::FetchingInfo{});
  fs::create_directories(download_folder, ec);
  if (ec) return Error::os(ec.value()).context("Could not create " + path_text(download_folder));
  send_download_line(events, "Running yt-dlp (formats " + std::string(format_selector(kind)) + ") into " +
                                 path_text(download_folder));

  platform::Command command{ytdlp, ytdlp_arguments(kind, deno, ffmpeg, download_folder, url)};
  command.out = platform::Output::pipe;
  command.err = platform::Output::pipe;
  auto started = platform::Process::start(command);
  if (!started) return std::move(started).error().context("Could not start yt-dlp");
  platform::Pipe out = started->take_stdout();
  platform::Pipe err = started->take_stderr();
  // A dropped Process kills its group, so these returns leave nothing running.
  if (!out.is_open()) return Error("yt-dlp's output could not be read");
  if (!err.is_open()) return Error("yt-dlp's errors could not be read");
  {
    std::lock_guard lock(child.mutex);
    child.process = *std::move(started);
    // A cancel that came while the tools were prepared found no process.
    if (cancelled) (void)child.process->kill();
  }

  std::vector<std::string> errors;
  std::thread reader;
  try {
    reader = std::thread([&errors, err = std::move(err), events]() mutable {
      // A reader that fails counts as one that found no errors.
      try {
        errors = read_ytdlp_output(std::move(err), std::move(events));
      } catch (...) {
        errors.clear();
      }
    });
  } catch (const std::system_error& e) {
    {
      std::lock_guard lock(child.mutex);
      (void)child.process->kill();
    }
    (void)wait_child(child);
    return Error::os(e.code().value()).context("Could not start yt-dlp");
  }
  const std::vector<fs::path> files = read_ytdlp_files(std::move(out), events);
  reader.join();
  const auto status = wait_child(child);

  if (cancelled) return Error::cancelled();
  if (status && status->success() && !files.empty())
    if (auto file = accepted_file(files.back(), download_folder)) return finish_file(*file, kind, cancel, events);

  if (!errors.empty()) {
    std::string joined = errors.front();
    for (size_t i = 1; i < errors.size(); ++i) joined += "\n" + errors[i];
    return Error(explain_ytdlp_error(joined, kind));
  }
  if (status) return Error("yt-dlp stopped (" + platform::exit_status_text(*status) + ") without producing a file");
  return Error("yt-dlp stopped without producing a file");
}

}  // namespace sonivera
