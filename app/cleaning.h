// Apply cuts: a copy of the current recording without its cut ranges,
// written next to it by a worker thread of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "core/channel.h"
#include "core/recording_edit.h"

namespace sonivera {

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

}  // namespace sonivera
