// The ffmpeg command lines of videos: one track cut into an MP4 clip with
// its tags (the export worker, once per track), and the kept parts of a
// video joined into its cleaned copy (Apply cuts). Both hand the command to
// run_ffmpeg and answer its result unchanged; the builders refuse nothing,
// so what ffmpeg rejects comes back as ffmpeg's own failure.
//
// Positions are frames of the recording's sound; `sound_offset_secs` (the
// sound's start by the container's edit list, 0 without one) moves them
// onto the video's timeline.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "audio/audio_source.h"
#include "audio/export_track.h"
#include "core/error.h"
#include "core/export_settings.h"
#include "core/frame_range.h"
#include "platform/process/process.h"

namespace sonivera {

// The video's time of a frame of the sound: never negative, and 0 for a
// time that is not finite (a rate of 0 from a damaged cache), which neither
// ffmpeg nor the page's script can take.
double video_time(uint64_t frame, uint32_t sample_rate, double sound_offset_secs);

// Appends the H.264 encoder options, and the AAC ones when there is sound.
void add_encoder_args(platform::Command& command, uint8_t crf, bool has_sound);

// Writes `track.path` from `track.start` to `track.end`, with the title,
// album and track-number tags, the denoise level and `track.gain_db`
// applied to the sound.
Status export_clip(const std::filesystem::path& ffmpeg, const std::filesystem::path& source, double sound_offset_secs,
                   uint32_t sample_rate, const ExportTrack& track, DenoiseLevel denoise, uint8_t crf,
                   const CancelCheck& cancelled, const ProgressFn& progress);

// Writes the kept parts, in order, as one MP4 at `output`. Never cancelled.
Status write_cleaned_video(const std::filesystem::path& ffmpeg, const std::filesystem::path& source,
                           double sound_offset_secs, uint32_t sample_rate, std::span<const FrameRange> keep,
                           const std::filesystem::path& output, uint8_t crf, const ProgressFn& progress);

// Appends "[{tag}{i}]" for every i in [first, end).
void push_stream_labels(std::string_view tag, size_t first, size_t end, std::string& text);
// Appends "[v{i}][a{i}]" for every i in [first, end).
void push_concat_labels(size_t first, size_t end, std::string& text);

}  // namespace sonivera
