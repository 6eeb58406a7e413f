// Exports: the job the window hands to the export thread "sonivera-export",
// the states and messages that come back, the window's handle on the thread
// and the window's export actions.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "audio/export_track.h"
#include "audio/scan.h"
#include "core/channel.h"
#include "core/export_settings.h"
#include "core/loudness_map.h"

namespace sonivera {

struct App;

// One recording's export order; it owns its data, the analysis and the
// loudness map being shared read-only with the window.
struct ExportJob {
  std::string file_name;  // the recording's key in the cut list and in App.exports
  std::filesystem::path source;
  std::vector<ExportTrack> tracks;
  std::filesystem::path folder;
  Normalize normalize;
  std::shared_ptr<const Scan> scan;
  uint64_t generation = 0;  // the cancel generation when the job was planned
  std::shared_ptr<const LoudnessMap> loudness;
  Profile profile;
  bool video = false;
  uint8_t crf = 18;
  DenoiseLevel denoise = DenoiseLevel::Off;
};

namespace export_state {
struct Queued {
  bool operator==(const Queued&) const = default;
};
struct Measuring {
  bool operator==(const Measuring&) const = default;
};
struct LearningNoise {
  bool operator==(const LearningNoise&) const = default;
};
struct InstallingFfmpeg {
  float fraction = 0;
  bool operator==(const InstallingFfmpeg&) const = default;
};
struct Exporting {
  uint64_t track = 0;  // tracks already written
  uint64_t of = 0;
  float fraction = 0;  // of the current track
  bool operator==(const Exporting&) const = default;
};
struct Done {
  std::filesystem::path folder;
  uint64_t count = 0;
  bool operator==(const Done&) const = default;
};
struct Failed {
  std::string message;
  bool operator==(const Failed&) const = default;
};
struct Cancelled {
  bool operator==(const Cancelled&) const = default;
};
}  // namespace export_state

using ExportState = std::variant<export_state::Queued, export_state::Measuring, export_state::LearningNoise,
                                 export_state::InstallingFfmpeg, export_state::Exporting, export_state::Done,
                                 export_state::Failed, export_state::Cancelled>;

// Queued up to Exporting: the recording is on its way.
inline bool is_busy(const ExportState& state) { return state.index() <= 4; }

namespace export_msg {
struct State {
  std::string file_name;
  ExportState state;
};
// A loudness map the job measured, keyed by the recording's full path.
struct Loudness {
  std::filesystem::path source;
  std::shared_ptr<const LoudnessMap> map;
};
}  // namespace export_msg

using ExportMsg = std::variant<export_msg::State, export_msg::Loudness>;

// The window's handle on the export thread; copies share the channels. A
// cancel raises the generation: every job planned under an older one stops.
struct ExportWorker {
  Sender<ExportJob> jobs;
  std::shared_ptr<Receiver<ExportMsg>> messages;
  std::shared_ptr<std::atomic<uint64_t>> generation;
};

// Starts the thread; the program stops when it cannot be started. The
// thread ends once every copy of the handle is gone.
ExportWorker spawn_export_worker();

// The window's export actions.
bool queue_export(App app, const std::filesystem::path& recording);
void export_current_recording(App app);
void export_done_recordings(App app);
void cancel_exports(App app);
void set_profile(App app, Profile profile);
void set_normalize(App app, Normalize normalize);
void set_denoise(App app, DenoiseLevel level);
void set_video_quality(App app, uint8_t crf);

}  // namespace sonivera
