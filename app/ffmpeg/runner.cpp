#include "app/ffmpeg/runner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "audio/output_file.h"
#include "core/text.h"
#include "platform/process/line_reader.h"

namespace sonivera {
namespace {

constexpr std::string_view kProgressKey = "out_time_us=";
constexpr const char* kCouldNotStart = "Could not start ffmpeg";
constexpr const char* kCancelled = "cancelled";
constexpr const char* kNoDetails = "no details";

// The fraction done that an "out_time_us=" line reports, if it is one with a
// number ("N/A" is written before the first frame).
std::optional<float> progress_fraction(std::string_view line, double duration_secs) {
  if (!line.starts_with(kProgressKey)) return std::nullopt;
  const std::string_view value = trim_white_space(line.substr(kProgressKey.size()));
  double micros = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), micros);
  if (error != std::errc() || end != value.data() + value.size() || std::isnan(micros)) return std::nullopt;
  if (!(duration_secs > 0)) return std::nullopt;
  return static_cast<float>(std::clamp(micros / 1e6 / duration_secs, 0.0, 1.0));
}

// The last line of the error output that says something.
std::string last_error_line(std::string_view errors) {
  const std::string_view text = trim_white_space(errors);
  if (text.empty()) return kNoDetails;
  const size_t newline = text.rfind('\n');
  return std::string(trim_white_space(newline == std::string_view::npos ? text : text.substr(newline + 1)));
}

}  // namespace

std::string ffmpeg_file_argument(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  // Without a current folder a relative path still must not start with "-".
  if (ec) full = std::filesystem::path(".") / path;
  return path_text(full);
}

std::string read_pipe_to_string(platform::Pipe pipe) {
  std::string text = pipe.read_to_end();
  if (!is_valid_utf8(text)) text.clear();
  return text;
}

Status run_ffmpeg(platform::Command command, const std::filesystem::path& output, double duration_secs,
                  const CancelCheck& cancelled, const ProgressFn& progress) {
  const std::filesystem::path folder = output.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return Error::os(ec.value()).context("Could not create " + path_text(folder));
  }
  // ffmpeg picks no format from a ".part" name, hence "-f mp4".
  const std::filesystem::path partial = path_text(output) + ".part";
  command.args.insert(command.args.end(),
                      {"-progress", "pipe:1", "-nostats", "-f", "mp4", ffmpeg_file_argument(partial)});
  command.out = platform::Output::pipe;
  command.err = platform::Output::pipe;

  auto child = platform::Process::start(command);
  if (!child) return std::move(child).error().context(kCouldNotStart);
  // Whatever ends the run from here on, except success, removes the partial file.
  TempFileGuard partial_file(partial);

  // The error output is drained on its own thread, so that ffmpeg never
  // stalls on a full error pipe while we read the progress.
  std::string errors;
  std::thread error_reader;
  try {
    error_reader = std::thread(
        [&errors, pipe = child->take_stderr()]() mutable { errors = read_pipe_to_string(std::move(pipe)); });
  } catch (const std::system_error& e) {
    (void)child->kill();
    (void)child->wait();
    return Error::os(e.code().value()).context(kCouldNotStart);
  }

  bool was_cancelled = false;
  platform::LineReader lines(child->take_stdout(), platform::InvalidUtf8::end);
  while (auto line = lines.next()) {
    if (cancelled && cancelled()) {
      (void)child->kill();
      was_cancelled = true;
      break;
    }
    if (auto fraction = progress_fraction(*line, duration_secs); fraction && progress) progress(*fraction);
  }
  lines.close();
  auto status = child->wait();
  error_reader.join();

  if (was_cancelled) return Error(kCancelled);
  if (!status) return std::move(status).error().context("ffmpeg");
  // A run ended by a signal is a failure too: its partial file is unfinished.
  if (!status->success())
    return Error("ffmpeg failed (" + platform::exit_status_text(*status) + "): " + last_error_line(errors));
  if (auto moved = rename_into_place(partial, output); !moved)
    return std::move(moved).error().context("Could not write " + path_text(output));
  partial_file.keep();
  return {};
}

}  // namespace sonivera
