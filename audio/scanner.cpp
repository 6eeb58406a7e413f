/*
 * Runs recording analysis on one detached thread and hands the results back through a channel. The
 * handle puts requests into two mutex-guarded queues and wakes the worker, which takes one job at
 * a time and works on it with the lock released. A finished scan queues its own loudness
 * measurement before its event goes out. The worker shares ownership of the queues, so they
 * outlive the handle; dropping the handle sets a closed flag instead of joining.
 */
#include "audio/scanner.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "audio/analysis_cache.h"

namespace sonivera {
namespace {

// Linux limits a thread name to 16 bytes with the terminator; these 13 characters fit, and a
// longer name would not be set.
constexpr const char* kThreadName = "sonivera-scan";
constexpr const char* kSpawnFailed = "spawn scan thread";
constexpr const char* kLoudnessFailed = "sonivera: loudness analysis failed for ";

using Path = std::filesystem::path;

}  // namespace

// Both queues under one lock, so the worker sees requests as one state.
struct Scanner::Queues {
  std::mutex mutex;
  std::condition_variable wake;
  bool closed = false;  // the handle was dropped
  std::deque<Path> scan;
  std::deque<std::pair<Path, std::shared_ptr<const Scan>>> loudness;
};

namespace {

struct ScanJob {
  Path path;
};
struct LoudnessJob {
  Path path;
  std::shared_ptr<const Scan> scan;
};

// Scans are served before measurements; waits while both queues are empty.
// None once the handle is gone.
std::optional<std::variant<ScanJob, LoudnessJob>> next_job(Scanner::Queues& q) {
  std::unique_lock lock(q.mutex);
  q.wake.wait(lock, [&] { return q.closed || !q.scan.empty() || !q.loudness.empty(); });
  // Closed wins over queued jobs, so work still waiting is dropped rather than finished.
  if (q.closed) return std::nullopt;
  if (!q.scan.empty()) {
    ScanJob job{std::move(q.scan.front())};
    q.scan.pop_front();
    return job;
  }
  LoudnessJob job{std::move(q.loudness.front().first), std::move(q.loudness.front().second)};
  q.loudness.pop_front();
  return job;
}

// A scan sends Started, its Progress events, then Scanned or Failed; a failed measurement sends no
// event and only prints a line to stderr.
void run_worker(std::shared_ptr<Scanner::Queues> queues, Sender<ScanEvent> events, ScanWork work) {
  ::pthread_setname_np(::pthread_self(), kThreadName);
  while (true) {
    auto next = next_job(*queues);
    if (!next) return;
    auto& job = *next;
    std::optional<ScanEvent> result;
    if (auto* s = std::get_if<ScanJob>(&job)) {
      events.send(scan_event::Started{s->path});  // a failed send is noticed at the result
      ProgressFn progress = [&](float fraction) { events.send(scan_event::Progress{s->path, fraction}); };
      auto scan = work.scan(s->path, progress);
      if (!scan) {
        result = scan_event::Failed{s->path, scan.error().text()};
      } else {
        auto shared = std::make_shared<const Scan>(std::move(*scan));
        {
          std::lock_guard lock(queues->mutex);
          // No wake-up is needed: this thread is the only consumer and looks at the queue again
          // before it waits. The path is copied because the event below still takes it.
          queues->loudness.emplace_back(s->path, shared);
        }
        result = scan_event::Scanned{std::move(s->path), std::move(shared)};
      }
    } else {
      auto& l = std::get<LoudnessJob>(job);
      auto map = work.loudness(l.path, *l.scan, [](float) {});
      if (!map) {
        std::string line = kLoudnessFailed + path_text(l.path) + ": " + map.error().text() + "\n";
        std::fputs(line.c_str(), stderr);
        continue;
      }
      result = scan_event::Loudness{std::move(l.path), std::make_shared<const LoudnessMap>(std::move(*map))};
    }
    // Nobody left to tell: the handle was dropped.
    if (!events.send(std::move(*result))) return;
  }
}

}  // namespace

Scanner::Scanner()
    : Scanner(ScanWork{[](const Path& p, const ProgressFn& f) { return scan_cached(p, f); },
                       [](const Path& p, const Scan& s, const ProgressFn& f) { return loudness_cached(p, s, f); }}) {}

Scanner::~Scanner() {
  if (!queues_) return;  // moved from
  {
    // Set under the lock: otherwise the worker could test the flag, miss both the change and the
    // notification, and sleep on.
    std::lock_guard lock(queues_->mutex);
    queues_->closed = true;
  }
  // An idle worker wakes and ends; a busy one ends after its job.
  queues_->wake.notify_all();
}

// queues_ is declared before events_, so it exists when this initializer starts the worker;
// swapping the members would hand the thread an unbuilt pointer.
Scanner::Scanner(ScanWork work) : queues_(std::make_shared<Queues>()), events_([&] {
  auto [tx, rx] = make_channel<ScanEvent>();
  try {
    std::thread(run_worker, queues_, std::move(tx), std::move(work)).detach();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", kSpawnFailed, e.what());
    std::abort();
  }
  return std::move(rx);
}()) {}

Scanner& Scanner::operator=(Scanner&& other) noexcept {
  if (this != &other) {
    Scanner old(std::move(*this));  // closes the worker this handle had
    queues_ = std::move(other.queues_);
    events_ = std::move(other.events_);
  }
  return *this;
}

void Scanner::request_scan(Path path) {
  {
    std::lock_guard lock(queues_->mutex);
    // Drops waiting entries for the path first, so requesting B in A, B, C gives B, A, C. A scan
    // already running is no longer in the queue and is not interrupted.
    std::erase_if(queues_->scan, [&](const Path& p) { return same_path(p, path); });
    queues_->scan.push_front(std::move(path));
  }
  queues_->wake.notify_one();
}

void Scanner::request_loudness(Path path, std::shared_ptr<const Scan> scan) {
  {
    std::lock_guard lock(queues_->mutex);
    std::erase_if(queues_->loudness, [&](const auto& entry) { return same_path(entry.first, path); });
    queues_->loudness.emplace_front(std::move(path), std::move(scan));
  }
  queues_->wake.notify_one();
}

void Scanner::set_scan_queue(std::vector<Path> paths) {
  {
    std::lock_guard lock(queues_->mutex);
    queues_->scan.assign(std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
    // A scan running now can still append its measurement after this clear.
    queues_->loudness.clear();
  }
  queues_->wake.notify_one();
}

std::optional<ScanEvent> Scanner::try_recv() { return events_.try_recv(); }

}  // namespace sonivera
