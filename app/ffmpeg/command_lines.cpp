#include "app/ffmpeg/command_lines.h"

#include <cmath>

#include "app/ffmpeg/runner.h"
#include "audio/mp4_boxes.h"
#include "core/decimal_text.h"

namespace sonivera {
namespace {

// Seconds on the video's timeline; sound before the video's start is at 0.
std::string time_text(double secs) { return fixed_decimal(secs, 6); }

// A file whose boxes cannot be read counts as having sound: asking ffmpeg
// for a missing sound track fails loudly, dropping a present one would not.
bool has_sound(const std::filesystem::path& source) { return !silent_video_duration(source).has_value(); }

platform::Command ffmpeg_command(const std::filesystem::path& ffmpeg) {
  return {ffmpeg, {"-hide_banner", "-nostdin", "-y", "-loglevel", "error"}};
}

void push(platform::Command& command, std::initializer_list<std::string> args) {
  command.args.insert(command.args.end(), args);
}

// afftdn's noise reduction in dB per level.
int noise_reduction_db(DenoiseLevel level) {
  switch (level) {
    case DenoiseLevel::Light: return 8;
    case DenoiseLevel::Medium: return 14;
    case DenoiseLevel::Strong: return 20;
    case DenoiseLevel::Off: break;
  }
  return 0;
}

// Denoise, then gain; empty when neither applies. A gain within ±0.005 dB
// would be written as 0.00 and is left out.
std::string audio_filters(DenoiseLevel denoise, double gain_db) {
  std::string chain;
  if (denoise != DenoiseLevel::Off) chain = "afftdn=nr=" + std::to_string(noise_reduction_db(denoise)) + ":tn=1";
  if (std::fabs(gain_db) > 0.005) {
    if (!chain.empty()) chain += ",";
    chain += "volume=" + fixed_decimal(gain_db, 2) + "dB";
  }
  return chain;
}

}  // namespace

double video_time(uint64_t frame, uint32_t sample_rate, double sound_offset_secs) {
  const double t = static_cast<double>(frame) / static_cast<double>(sample_rate) - sound_offset_secs;
  return std::isfinite(t) ? std::fmax(t, 0.0) : 0.0;
}

void add_encoder_args(platform::Command& command, uint8_t crf, bool has_sound) {
  push(command, {"-c:v", "libx264", "-preset", "medium", "-crf", std::to_string(unsigned{crf}), "-pix_fmt", "yuv420p"});
  if (has_sound) push(command, {"-c:a", "aac", "-b:a", "192k"});
  push(command, {"-movflags", "+faststart"});
}

Status export_clip(const std::filesystem::path& ffmpeg, const std::filesystem::path& source, double sound_offset_secs,
                   uint32_t sample_rate, const ExportTrack& track, DenoiseLevel denoise, uint8_t crf,
                   const CancelCheck& cancelled, const ProgressFn& progress) {
  const double start = video_time(track.start, sample_rate, sound_offset_secs);
  const double duration = video_time(track.end, sample_rate, sound_offset_secs) - start;
  const bool sound = has_sound(source);

  platform::Command command = ffmpeg_command(ffmpeg);
  // "-ss" before the input seeks in the input instead of decoding up to it.
  push(command, {"-ss", time_text(start), "-i", ffmpeg_file_argument(source), "-t", time_text(duration)});
  push(command, {"-map", "0:v:0"});
  if (sound) push(command, {"-map", "0:a:0"});
  push(command, {"-map_metadata", "-1", "-sn", "-dn"});
  add_encoder_args(command, crf, sound);
  if (const std::string filters = audio_filters(denoise, track.gain_db); sound && !filters.empty())
    push(command, {"-af", filters});
  push(command, {"-metadata", "title=" + track.title, "-metadata", "album=" + track.album, "-metadata",
                 "track=" + std::to_string(track.number) + "/" + std::to_string(track.total)});
  return run_ffmpeg(std::move(command), track.path, duration, cancelled, progress);
}

Status write_cleaned_video(const std::filesystem::path& ffmpeg, const std::filesystem::path& source,
                           double sound_offset_secs, uint32_t sample_rate, std::span<const FrameRange> keep,
                           const std::filesystem::path& output, uint8_t crf, const ProgressFn& progress) {
  const size_t n = keep.size();
  const bool sound = has_sound(source);

  // Every part is cut from its own copy of the input streams, then the parts
  // are joined in order. With no part at all the graph is left for ffmpeg
  // to refuse.
  std::string graph = "[0:v:0]split=" + std::to_string(n);
  push_stream_labels("sv", 0, n, graph);
  graph += ";";
  if (sound) {
    graph += "[0:a:0]asplit=" + std::to_string(n);
    push_stream_labels("sa", 0, n, graph);
    graph += ";";
  }
  double total = 0;
  for (size_t i = 0; i < n; ++i) {
    const double start = video_time(keep[i].start, sample_rate, sound_offset_secs);
    const double end = video_time(keep[i].end, sample_rate, sound_offset_secs);
    total += end - start;
    const std::string index = std::to_string(i);
    const std::string range = "start=" + time_text(start) + ":end=" + time_text(end);
    graph += "[sv" + index + "]trim=" + range + ",setpts=PTS-STARTPTS[v" + index + "];";
    if (sound) graph += "[sa" + index + "]atrim=" + range + ",asetpts=PTS-STARTPTS[a" + index + "];";
  }
  if (sound) {
    push_concat_labels(0, n, graph);
    graph += "concat=n=" + std::to_string(n) + ":v=1:a=1[v][a]";
  } else {
    push_stream_labels("v", 0, n, graph);
    graph += "concat=n=" + std::to_string(n) + ":v=1:a=0[v]";
  }

  platform::Command command = ffmpeg_command(ffmpeg);
  push(command, {"-i", ffmpeg_file_argument(source), "-filter_complex", graph, "-map", "[v]"});
  if (sound) push(command, {"-map", "[a]"});
  push(command, {"-map_metadata", "-1"});
  add_encoder_args(command, crf, sound);
  const CancelCheck never = [] { return false; };
  return run_ffmpeg(std::move(command), output, total, never, progress);
}

void push_stream_labels(std::string_view tag, size_t first, size_t end, std::string& text) {
  for (size_t i = first; i < end; ++i) {
    text += "[";
    text += tag;
    text += std::to_string(i) + "]";
  }
}

void push_concat_labels(size_t first, size_t end, std::string& text) {
  for (size_t i = first; i < end; ++i) text += "[v" + std::to_string(i) + "][a" + std::to_string(i) + "]";
}

}  // namespace sonivera
