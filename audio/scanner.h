// The application's handle on background analysis: one worker thread,
// "sonivera-scan", scans queued recordings through the scan cache, then
// measures their loudness through the loudness cache, and reports events on
// a channel that the UI tick polls. The main thread never waits for it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio/audio_source.h"
#include "audio/scan.h"
#include "core/channel.h"
#include "core/error.h"
#include "core/loudness_map.h"

namespace sonivera {

namespace scan_event {
// The worker took the recording from the scan queue.
struct Started {
  std::filesystem::path path;
};
struct Progress {
  std::filesystem::path path;
  float fraction = 0;
};
struct Scanned {
  std::filesystem::path path;
  std::shared_ptr<const Scan> scan;
};
struct Failed {
  std::filesystem::path path;
  std::string message;  // the error with its causes
};
struct Loudness {
  std::filesystem::path path;
  std::shared_ptr<const LoudnessMap> map;
};
}  // namespace scan_event

using ScanEvent = std::variant<scan_event::Started, scan_event::Progress, scan_event::Scanned, scan_event::Failed,
                               scan_event::Loudness>;

// The analysis the worker runs; by default through the caches.
struct ScanWork {
  std::function<Result<Scan>(const std::filesystem::path&, const ProgressFn&)> scan;
  std::function<Result<LoudnessMap>(const std::filesystem::path&, const Scan&, const ProgressFn&)> loudness;
};

class Scanner {
 public:
  // Starts the worker; failing to start a thread ends the program.
  Scanner();
  explicit Scanner(ScanWork work);
  Scanner(Scanner&&) noexcept = default;
  Scanner& operator=(Scanner&&) noexcept;
  // An idle worker ends at once; a busy one after its job, whose result
  // nobody is left to receive.
  ~Scanner();

  // Moves the path to the front of the scan queue.
  void request_scan(std::filesystem::path path);
  // Moves the recording to the front of the loudness queue.
  void request_loudness(std::filesystem::path path, std::shared_ptr<const Scan> scan);
  // Replaces the scan queue (the first path is scanned first) and drops the
  // queued measurements.
  void set_scan_queue(std::vector<std::filesystem::path> paths);
  // The next event, or nothing; never blocks.
  std::optional<ScanEvent> try_recv();

  struct Queues;

 private:
  std::shared_ptr<Queues> queues_;
  Receiver<ScanEvent> events_;
};

}  // namespace sonivera
