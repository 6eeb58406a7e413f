// The A/B preview: a short excerpt in the export format, looped in the
// player against the recording itself.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "audio/ab_preview.h"
#include "core/export_settings.h"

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

// Ends the preview: the player back on the recording without a loop, the
// state Off, a pending answer dropped (its worker's send then fails). A
// playing recording goes on playing where it is.
void stop_ab(App app);

// The A key: switches side while the excerpt plays, else prepares a new
// excerpt at the playhead.
void toggle_ab(App app);

}  // namespace sonivera
