#include "app/views/background/folder_watch.h"

#include <chrono>
#include <string>
#include <utility>

#include "app/hearth/library_sync.h"
#include "hearthframe/handoff/handoff.h"

namespace sonivera {
namespace {

using namespace std::chrono_literals;

constexpr ui::Duration kPause = 1500ms;
constexpr const char* kAppId = "sonivera";
constexpr const char* kOpenKind = "open";

// Touched on the UI thread only: a task copies what it runs before it goes
// to the pool.
FolderWatchJobs& jobs_in_place() {
  static FolderWatchJobs jobs;
  return jobs;
}

FolderWatchJobs current_jobs() {
  FolderWatchJobs jobs = jobs_in_place();
  if (!jobs.publish) jobs.publish = [](const std::filesystem::path& folder) { sync_library_items(folder); };
  if (!jobs.take_open_request) jobs.take_open_request = [] { return hearthframe::take_handoff(kAppId, kOpenKind); };
  return jobs;
}

// Runs `work` on the pool; an exception out of it gives `otherwise`, so the
// loop goes on.
template <class T, class F>
ui::Future<T> blocking_or(T otherwise, F work) {
  return ui::blocking([otherwise = std::move(otherwise), work = std::move(work)]() mutable -> T {
    try {
      return work();
    } catch (...) {
      return std::move(otherwise);
    }
  });
}

// The request's "open" names the recording to show; any other request is
// used up without a word.
void act_on_request(App app, Signal<Pane> pane, const json::Value& request) {
  const json::Value* open = request.find("open");
  if (!open || !open->is_string()) return;
  open_path(app, pane, open->as_string());
}

}  // namespace

ui::Future<std::optional<FolderListing>> list_folder_task(std::filesystem::path folder) {
  return blocking_or(std::optional<FolderListing>(), [folder = std::move(folder)] {
    auto entries = hearthframe::list_folder(folder);
    return std::optional(FolderListing{.folder = folder, .entries = std::move(entries)});
  });
}

ui::Future<bool> register_item_task(std::filesystem::path folder) {
  return blocking_or(false, [folder = std::move(folder), publish = current_jobs().publish] {
    publish(folder);
    return true;
  });
}

ui::Future<std::optional<json::Value>> take_handoff_task() {
  return blocking_or(std::optional<json::Value>(), current_jobs().take_open_request);
}

ui::Task<void> folder_watch_loop(App app, Signal<Pane> pane) {
  // The listing last published; none before the first.
  std::optional<FolderListing> published;
  for (;;) {
    if (const auto folder = app.folder.peek()) {
      auto listing = co_await list_folder_task(*folder);
      if (listing != published) {
        (void)co_await register_item_task(*folder);
        published = std::move(listing);
      }
    }
    if (auto request = co_await take_handoff_task()) act_on_request(app, pane, *request);
    co_await ui::sleep_for(kPause);
  }
}

ScopedFolderWatchJobs::ScopedFolderWatchJobs(FolderWatchJobs jobs)
    : previous_(std::exchange(jobs_in_place(), std::move(jobs))) {}

ScopedFolderWatchJobs::~ScopedFolderWatchJobs() { jobs_in_place() = std::move(previous_); }

}  // namespace sonivera
