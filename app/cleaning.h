// Apply cuts: a copy of a recording without its cut ranges, written next to
// it. The window runs it on a worker thread of its own, the agent's
// apply_cuts on its one thread; both name and write the copy here.
//
//   auto copy = write_cleaned_copy(source, scan, plan.keep, cleaned_name(source), crf_if_video, progress);
//   // copy->path may be a later cleaned name than the one asked for: enter that one
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "audio/audio_source.h"
#include "audio/scan.h"
#include "core/channel.h"
#include "core/error.h"
#include "core/frame_range.h"
#include "core/recording_edit.h"

namespace sonivera {

struct App;

namespace clean_event {
struct Progress {
  float fraction = 0;
};
// The copy is complete. `offset`: frames (at the source's rate) of sound that
// come before the copy's time 0, by which the copy's splits move later; 0 for
// a WAV copy.
struct Done {
  uint64_t offset = 0;
};
struct Failed {
  std::string message;  // the whole banner text
};
}  // namespace clean_event

using CleanEvent = std::variant<clean_event::Progress, clean_event::Done, clean_event::Failed>;

// A running Apply cuts.
struct CleanJob {
  Receiver<CleanEvent> receiver;
  std::filesystem::path source;
  std::filesystem::path copy;
  RecordingEdit edit;  // what the copy gets once it is done
  float progress = 0;
};

// The last Apply cuts that finished, for its undo.
struct AppliedCuts {
  std::filesystem::path source;
  std::filesystem::path copy;
  // The copy's entry as it went into the cut list (splits moved by the
  // offset): while the entry still equals it, the copy is unedited.
  RecordingEdit edit;

  bool operator==(const AppliedCuts&) const = default;
};

// A free path for the copy of `recording`, in its folder: "{stem} (cleaned).wav"
// ("mp4" for a video), else "{stem} (cleaned {n}).wav" with the first free n
// from 2. A name where anything exists, a dangling link too, is taken.
std::filesystem::path cleaned_name(const std::filesystem::path& recording);

// A written copy: where it landed, and the frames (at the source's rate) of
// sound its container places before its time 0, 0 for a WAV.
struct CleanedCopy {
  std::filesystem::path path;
  uint64_t offset = 0;

  bool operator==(const CleanedCopy&) const = default;
};

// Writes the `keep` ranges of `source` joined into a copy at `copy`: a WAV
// through the audio engine, or, when `video_crf` is given, an MP4 through
// ffmpeg (installed on first use). The copy is written in a private folder
// beside it and moved into place without replacing anything; when another
// writer took the name meanwhile, the next free cleaned name of `source` is
// taken, so two copies never replace each other. `progress` gets the
// fraction written. Errors carry their causes, as Error::text shows them.
Result<CleanedCopy> write_cleaned_copy(const std::filesystem::path& source, const Scan& scan,
                                       std::span<const FrameRange> keep, const std::filesystem::path& copy,
                                       std::optional<uint8_t> video_crf, const ProgressFn& progress);

// ⌘Z: undoes the last Apply cuts while its copy is current and unedited,
// otherwise the ordinary undo of the current recording.
void undo(App app);

// Whether Apply cuts can do anything for the current recording. For now
// always false.
bool has_cuts(App app);

// Plans the copy of the current recording and starts its worker. For now it
// does nothing.
void start_apply_cuts(App app);

}  // namespace sonivera
