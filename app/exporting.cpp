#include "app/exporting.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "app/state.h"

namespace sonivera {

// Exports are not built yet: the thread takes every job and drops it without
// a message, and the actions queue nothing.
ExportWorker spawn_export_worker() {
  auto [jobs, queue] = make_channel<ExportJob>();
  auto [out, messages] = make_channel<ExportMsg>();
  try {
    std::thread thread([queue = std::move(queue), out = std::move(out)]() mutable {
      while (queue.recv()) {
      }
    });
    pthread_setname_np(thread.native_handle(), "sonivera-export");
    thread.detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "spawn export thread: %s\n", e.what());
    std::abort();
  }
  return {std::move(jobs), std::make_shared<Receiver<ExportMsg>>(std::move(messages)),
          std::make_shared<std::atomic<uint64_t>>(0)};
}

bool queue_export(App, const std::filesystem::path&) { return false; }
void export_current_recording(App) {}
void export_done_recordings(App) {}
void cancel_exports(App) {}
void set_profile(App, Profile) {}
void set_normalize(App, Normalize) {}
void set_denoise(App, DenoiseLevel) {}
void set_video_quality(App, uint8_t) {}

}  // namespace sonivera
