// The A/B preview: a short excerpt in the export format, looped in the
// player against the recording itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "audio/ab_preview.h"
#include "audio/scan.h"
#include "core/channel.h"
#include "core/export_settings.h"
#include "core/frame_range.h"

namespace sonivera {

struct App;

// Frames are the current recording's; the excerpt is [start, end).
namespace ab_state {
struct Off {
  bool operator==(const Off&) const = default;
};
// The excerpt is being encoded in `profile`.
struct Preparing {
  Profile profile;
  uint64_t start = 0;
  uint64_t end = 0;
  bool operator==(const Preparing&) const = default;
};
// The excerpt loops; side B is the encoded excerpt, side A the recording.
struct Playing {
  bool b_side = false;
  Profile profile;
  uint64_t start = 0;
  uint64_t end = 0;
  bool operator==(const Playing&) const = default;
};
}  // namespace ab_state

using AbState = std::variant<ab_state::Off, ab_state::Preparing, ab_state::Playing>;

// The preview worker's one answer.
namespace ab_result {
struct Ok {
  AbPreview preview;
};
struct Err {
  std::string message;  // the error with its causes
};
}  // namespace ab_result

using AbResult = std::variant<ab_result::Ok, ab_result::Err>;

// The banner of a failed preview, before the error's text; a worker that
// could not start or ended without an answer gives the second as its error.
inline constexpr std::string_view kAbFailed = "A/B preview failed: ";
inline constexpr std::string_view kAbWorkerStopped = "the preview worker stopped";

// What the preview worker is given, by value.
struct AbWork {
  Sender<AbResult> answer;
  std::filesystem::path recording;
  std::shared_ptr<const Scan> scan;
  uint64_t start = 0;
  uint64_t end = 0;
  Profile profile;
  DenoiseLevel denoise = DenoiseLevel::Off;
  std::optional<uint32_t> pcm_bits;  // the recording's sample depth when it is PCM
};

// The excerpt for a recording of `frames` frames at `rate` with the playhead
// at `playhead`: 12 s from the playhead, moved back to end with the
// recording, the whole recording when that is shorter.
FrameRange ab_excerpt(uint32_t rate, uint64_t frames, uint64_t playhead);

// The A key: switches side while the excerpt of the folder's format plays
// and the playhead lies in it (ends included); otherwise prepares a new
// excerpt at the playhead on a worker, or says why it cannot. Nothing
// while one is being prepared.
void toggle_ab(App app);

// The worker "sonivera-ab": opens its own decoder on the recording, learns
// the noise when denoising, renders the excerpt and sends one answer, which
// is lost when the preview was stopped meanwhile.
void ab_thread_main(AbWork work);

// Ends the preview: the player back on the recording without a loop, the
// state Off, a pending answer dropped (its worker's send then fails). A
// playing recording goes on playing where it is.
void stop_ab(App app);

}  // namespace sonivera
