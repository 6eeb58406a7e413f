/*
 * Runs yt-dlp downloads on a detached thread for the window and on the calling thread for the
 * agent. The thread and the window's handle share the child slot and the cancelled flag, so either
 * may go away first. Events travel one way through a channel; the app's state is changed by the
 * window's functions, not by the thread.
 */
#include "app/download.h"

#include <pthread.h>

#include <system_error>
#include <thread>
#include <utility>

#include "app/download/run_ytdlp.h"
#include "app/state.h"
#include "app/tools.h"
#include "core/text.h"

namespace sonivera {
namespace {

// Linux keeps 15 bytes of a thread's name: "sonivera-download" is cut here.
constexpr const char* kThreadName = "sonivera-downlo";

void download_thread_main(const std::string& url, DownloadKind kind, const std::filesystem::path& download_folder,
                          const std::filesystem::path& tools, const std::shared_ptr<ChildSlot>& child,
                          const std::shared_ptr<std::atomic<bool>>& cancelled, const Sender<DownloadEvent>& events) {
  ::pthread_setname_np(::pthread_self(), kThreadName);
  auto saved = run_ytdlp(url, kind, download_folder, tools, *child, *cancelled, events);
  // A cancelled download's owner says so itself and has stopped listening.
  if (*cancelled) return;
  if (saved)
    (void)events.send(download_event::Done{*std::move(saved)});
  else
    (void)events.send(download_event::Failed{saved.error().text()});
}

}  // namespace

void DownloadHandle::cancel() const {
  // The flag is set before the slot is locked. run_ytdlp stores its process under the same lock
  // and then reads the flag, so a cancel that finds the slot empty still gets yt-dlp killed once
  // it starts.
  cancelled->store(true);
  std::lock_guard lock(child->mutex);
  if (child->process) (void)child->process->kill();
}

Result<DownloadHandle> spawn_download(std::string url, DownloadKind kind, std::filesystem::path download_folder,
                                      std::filesystem::path tools) {
  auto [events, receiver] = make_channel<DownloadEvent>();
  DownloadHandle handle{std::move(receiver)};
  try {
    // The shared pointers are copied, not moved, because the returned handle needs them too.
    // Starting a thread can throw, which becomes an ordinary error below.
    std::thread([url = std::move(url), kind, download_folder = std::move(download_folder), tools = std::move(tools),
                 child = handle.child, cancelled = handle.cancelled, events = std::move(events)] {
      download_thread_main(url, kind, download_folder, tools, child, cancelled, events);
    }).detach();
  } catch (const std::system_error& e) {
    return Error::os(e.code().value()).context("Could not start the download");
  }
  return handle;
}

void open_url_dialog(App app) {
  if (app.download.peek()) return;
  app.url_text.set(std::string());
}

void start_download(App app, std::string text, DownloadKind kind) {
  const std::string url(trim_white_space(text));
  // A refused text returns before the log is replaced, so the last download's log stays.
  if (!url.starts_with("https://") && !url.starts_with("http://")) {
    app.error.set("That doesn't look like a link (it should start with https://)");
    return;
  }
  const char* what = kind == DownloadKind::Video ? "video" : "audio";
  // The log must exist before the start, because set_download_outcome records a failed start only
  // in an existing log.
  app.download_log.set(DownloadLog{.outcome = download_outcome::Running{},
                                   .lines = {std::string("Downloading the ") + what + " of " + url},
                                   .expanded = false});
  auto handle = spawn_download(url, kind, download_dir(), tools_dir());
  if (handle)
    app.download.set(*std::move(handle));
  else
    set_download_outcome(app, download_outcome::Failed{handle.error().text()});
}

void cancel_download(App app) {
  if (const auto& handle = app.download.peek()) handle->cancel();
  // Dropping the handle closes the receiving end, so an ending the thread sent just before the
  // cancel is not applied.
  app.download.set(std::nullopt);
  set_download_outcome(app, download_outcome::Failed{"Download cancelled"});
}

void set_download_outcome(App app, DownloadOutcome outcome) {
  // The update below dereferences the log and depends on this check.
  if (!app.download_log.peek()) return;
  app.download_log.update([&](std::optional<DownloadLog>& log) {
    if (std::holds_alternative<download_outcome::Failed>(outcome)) log->expanded = true;
    log->outcome = std::move(outcome);
  });
}

Result<std::filesystem::path> download_blocking(const std::string& url, DownloadKind kind) {
  // Nobody reads these events; they are dropped with the channel.
  auto [events, unread] = make_channel<DownloadEvent>();
  // No other thread sees this slot or flag, so nothing can interrupt the run.
  ChildSlot child;
  const std::atomic<bool> never_cancelled{false};
  return run_ytdlp(url, kind, download_dir(), tools_dir(), child, never_cancelled, events);
}

}  // namespace sonivera
