// Runs one prepared ffmpeg command to its end on the calling thread: the
// output is written under "{output}.part" and moved into place only when
// ffmpeg succeeded, progress comes from ffmpeg's "-progress" lines, the
// cancel test is asked at every line, and a failure carries the last line of
// ffmpeg's error output. The clip and cleaned-video builders are its callers.
#pragma once

#include <filesystem>
#include <string>

#include "audio/audio_source.h"
#include "core/error.h"
#include "platform/process/process.h"

namespace sonivera {

// `command` holds the program and every input and encoding argument; the
// runner appends the progress options and the partial output file, and
// pipes both outputs. `duration_secs` is the output expected, only used for
// the progress fraction. Errors: "Could not create {folder}: …", "Could not
// start ffmpeg: …", "cancelled", "ffmpeg: …" (waiting failed), "ffmpeg
// failed ({status}): {last error line or "no details"}", "Could not write
// {output}: …". An older file at `output` is replaced only on success.
Status run_ffmpeg(platform::Command command, const std::filesystem::path& output, double duration_secs,
                  const CancelCheck& cancelled, const ProgressFn& progress);

// Everything the pipe gives until its end or a read error; empty when that
// is not UTF-8. The body of the thread that reads ffmpeg's error output.
std::string read_pipe_to_string(platform::Pipe pipe);

// A file path as an ffmpeg argument: absolute, so that it can never read as
// an option ("-…") or a protocol ("name:…").
std::string ffmpeg_file_argument(const std::filesystem::path& path);

}  // namespace sonivera
