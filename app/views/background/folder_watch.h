// The 1.5 s folder watch: publishes the open folder's recordings to the
// shared media library when anything in the folder changed, and takes the
// "open" hand-offs that the maker's other applications leave for this one.
// The file system is touched only on blocking tasks, one at a time; the
// loop itself runs on the UI thread. It never changes App.files. The root
// component starts it on its first render.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "app/root.h"
#include "app/state.h"
#include "core/json_value.h"
#include "hearthframe/folder_listing/folder_listing.h"
#include "ui/task.h"

namespace sonivera {

// Runs as long as the root component is mounted; the first pass at once,
// each later one 1.5 s after the previous ended.
ui::Task<void> folder_watch_loop(App app, Signal<Pane> pane);

// What the folder held: the folder is part of it, so opening another folder
// is a change even when the entries look alike.
struct FolderListing {
  std::filesystem::path folder;
  std::vector<hearthframe::FolderEntry> entries;

  bool operator==(const FolderListing&) const = default;
};

// The loop's blocking tasks. Each resolves on the UI thread; a task that
// ends abnormally (throws) counts as no listing, no request, or a finished
// publication.
ui::Future<std::optional<FolderListing>> list_folder_task(std::filesystem::path folder);
ui::Future<bool> register_item_task(std::filesystem::path folder);
ui::Future<std::optional<json::Value>> take_handoff_task();

// What the blocking tasks run: sync_library_items and take_handoff
// ("sonivera", "open"), unless a test puts its own in place for a scope
// (an empty function keeps the real one). A task takes them when it starts.
struct FolderWatchJobs {
  std::function<void(const std::filesystem::path& folder)> publish;
  std::function<std::optional<json::Value>()> take_open_request;
};

class ScopedFolderWatchJobs {
 public:
  explicit ScopedFolderWatchJobs(FolderWatchJobs jobs);
  ~ScopedFolderWatchJobs();
  ScopedFolderWatchJobs(const ScopedFolderWatchJobs&) = delete;
  ScopedFolderWatchJobs& operator=(const ScopedFolderWatchJobs&) = delete;

 private:
  FolderWatchJobs previous_;
};

}  // namespace sonivera
