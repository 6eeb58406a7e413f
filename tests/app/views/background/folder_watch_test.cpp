/*
 * Runs folder_watch_loop on a test host whose clock moves only when told, and checks what it
 * publishes and which open requests it acts on. Most tests replace the loop's two blocking jobs
 * with functions that write to a shared, locked Jobs record; the test queues requests there and
 * reads back the folders published. start() spawns the loop and lets its first pass finish, and
 * next_pass() moves the clock on to the next one. A job replacement has to be in place before
 * start(). The last test leaves the real jobs in and works through the hand-off file and the
 * library folder.
 */
#include "app/views/background/folder_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/opening.h"
#include "hearthframe/handoff/handoff.h"
#include "hearthframe/library/item_file.h"
#include "support/env_var.h"
#include "support/fake_window_port.h"
#include "support/library_env.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/wav_fixture.h"
#include "ui/test_host.h"

namespace sonivera {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Path = fs::path;
using testing::EnvVar;
using testing::TempDir;

// What the loop's blocking tasks were asked, from the pool's threads: the
// folders published and the requests handed out, one per look.
struct Jobs {
  std::mutex mutex;
  std::vector<Path> published;
  std::deque<std::optional<json::Value>> requests;
  size_t looks = 0;
  // Set by a test before start(), while no task is running yet, which is why no lock is taken
  // there.
  int publish_failures = 0;  // so many publications throw first
  int take_failures = 0;

  // Returns a copy made under the lock, so a test can compare it while a pool thread adds to the
  // original.
  std::vector<Path> folders() {
    std::lock_guard lock(mutex);
    return published;
  }
  size_t looked() {
    std::lock_guard lock(mutex);
    return looks;
  }
  void request(json::Value value) {
    std::lock_guard lock(mutex);
    requests.push_back(std::move(value));
  }
  size_t waiting() {
    std::lock_guard lock(mutex);
    return requests.size();
  }
};

// Both functions hold the record through a shared pointer, so it outlives a task that is still
// running when the test ends.
FolderWatchJobs spied(std::shared_ptr<Jobs> jobs) {
  return {[jobs](const Path& folder) {
            std::lock_guard lock(jobs->mutex);
            // The counter is tested and then lowered: with 1, the first call throws and leaves 0,
            // and the next one goes through. A call that throws leaves no folder behind.
            if (jobs->publish_failures > 0 && jobs->publish_failures--) throw std::runtime_error("publishing");
            jobs->published.push_back(folder);
          },
          [jobs]() -> std::optional<json::Value> {
            std::lock_guard lock(jobs->mutex);
            // Counted before the possible throw, so a failed look is a look too.
            ++jobs->looks;
            if (jobs->take_failures > 0 && jobs->take_failures--) throw std::runtime_error("taking");
            if (jobs->requests.empty()) return std::nullopt;
            // The request is moved out and removed under the same lock, so it is handed out once.
            auto request = std::move(jobs->requests.front());
            jobs->requests.pop_front();
            return request;
          }};
}

// The App has workers that make no sound and do no scans, so what changes in these tests comes
// from the loop or the test itself. The configuration folder is redirected before the App is
// created.
struct FolderWatch : ::testing::Test {
  TempDir config;
  EnvVar roaming{"XDG_CONFIG_HOME", config.path().c_str()};
  TempDir folder;
  ui::TestHost host;
  testing::FakeWindowPort port;
  platform::WindowPortBinding bound{host.runtime(), port};
  App app = App::create(testing::null_output_workers(testing::no_scans()));
  Signal<Pane> pane{Pane::Library};
  std::shared_ptr<Jobs> jobs = std::make_shared<Jobs>();

  void start() {
    host.runtime().with([&] { ui::spawn(folder_watch_loop(app, pane)); });
    host.settle();
  }
  // The expectations count on this step bringing the next pass about.
  void next_pass() { host.advance(1500ms); }
};

TEST_F(FolderWatch, TheFolderIsPublishedAtFirstAndThenOnlyWhenAnythingInItChanged) {
  ScopedFolderWatchJobs spy(spied(jobs));
  const Path take = testing::tone_wav(folder / "take.wav", 0.5, 1, 8000);
  open_folder(app, folder.path());
  start();
  EXPECT_EQ(jobs->folders(), std::vector<Path>{folder.path()});
  next_pass();
  next_pass();
  EXPECT_EQ(jobs->folders().size(), 1u) << "an unchanged folder is not published again";

  struct Change {
    const char* name;
    std::function<void()> make;
  };
  // The order matters: the last change removes the sub-folder that the one before it made. The
  // touched file moves a whole second, so its time differs even on a file system with coarse
  // times.
  const Change changes[] = {
      {"a file touched", [&] { fs::last_write_time(take, fs::last_write_time(take) + 1s); }},
      {"a sub-folder added", [&] { fs::create_directory(folder / "take"); }},
      {"a sub-folder removed", [&] { fs::remove(folder / "take"); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    const size_t before = jobs->folders().size();
    change.make();
    next_pass();
    EXPECT_EQ(jobs->folders().size(), before + 1);
    // The second pass shows that the new listing was remembered: one change gives one publication.
    next_pass();
    EXPECT_EQ(jobs->folders().size(), before + 1);
  }

  TempDir other;
  testing::tone_wav(other / "take.wav", 0.5, 1, 8000);
  open_folder(app, other.path());
  next_pass();
  EXPECT_EQ(jobs->folders().back(), other.path()) << "another folder is published on the next pass";
  // A folder that can no longer be listed lists as empty: a change too.
  const size_t before = jobs->folders().size();
  fs::remove_all(other.path());
  next_pass();
  EXPECT_EQ(jobs->folders().size(), before + 1);
  EXPECT_TRUE(app.files.peek().size() == 1) << "the loop never changes the window's list";
}

TEST_F(FolderWatch, AnOpenRequestNamingARecordingOpensItInFrontElseSaysItIsGone) {
  ScopedFolderWatchJobs spy(spied(jobs));
  const Path take = testing::tone_wav(folder / "take.wav", 0.5, 1, 8000);
  const Path gone = folder / "gone.wav";
  start();
  struct Case {
    const char* name;
    json::Value request;
    std::optional<std::string> error;
    bool opens;
  };
  // The case that opens comes last, because the folder stays open afterwards and the others expect
  // none. A request without a usable path is dropped silently, while a path that is no recording
  // is reported, even when it names a folder that exists.
  const Case cases[] = {
      {"a number", json::Object{{"open", 5}}, std::nullopt, false},
      {"no open member", json::Object{{"from", "brightrove"}}, std::nullopt, false},
      {"not an object", json::Value("take.wav"), std::nullopt, false},
      {"a folder", json::Object{{"open", folder.path().string()}}, folder.path().string() + " isn't there any more.",
       false},
      {"a file deleted", json::Object{{"open", gone.string()}}, gone.string() + " isn't there any more.", false},
      {"a recording", json::Object{{"open", take.string()}}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so that an error left by the one before cannot pass for this one's.
    app.error.set(std::nullopt);
    jobs->request(c.request);
    next_pass();
    EXPECT_EQ(jobs->waiting(), 0u) << "used up";
    EXPECT_EQ(app.error.peek(), c.error);
    EXPECT_EQ(app.folder.peek().has_value(), c.opens) << "requests are taken with no folder open";
    EXPECT_EQ(pane.peek(), c.opens ? Pane::Tracks : Pane::Library);
    EXPECT_EQ(port.presented, c.opens ? 1 : 0);
  }
  EXPECT_EQ(current_path(app), take);
}

TEST_F(FolderWatch, ATaskThatEndsAbnormallyCountsAsNoResultAndTheLoopGoesOn) {
  ScopedFolderWatchJobs spy(spied(jobs));
  testing::tone_wav(folder / "take.wav", 0.5, 1, 8000);
  // In the first pass both jobs throw, the publication and then the look. The second pass takes
  // the request queued below but does not publish again, as the folder's listing has not changed.
  jobs->publish_failures = 1;
  jobs->take_failures = 1;
  open_folder(app, folder.path());
  start();
  EXPECT_TRUE(jobs->folders().empty());
  EXPECT_EQ(jobs->looked(), 1u) << "the failed publication did not stop the pass";

  app.error.set(std::nullopt);
  jobs->request(json::Object{{"open", "/nowhere.wav"}});
  next_pass();
  EXPECT_EQ(app.error.peek(), "/nowhere.wav isn't there any more.") << "the loop goes on after a failed look";
  EXPECT_TRUE(jobs->folders().empty()) << "the listing was remembered as published";
}

// The shared library and the hand-off folder themselves.
TEST_F(FolderWatch, AHandOffFromAnotherApplicationOpensItsRecordingWhichIsThenPublished) {
  testing::LibraryEnv library;
  const Path take = testing::tone_wav(folder / "take.wav", 0.5, 1, 8000);
  // Written before the loop starts, so the first pass finds it. No spy is installed here, so the
  // loop's own jobs read this file.
  ASSERT_TRUE(hearthframe::write_handoff("sonivera", "open", "brightrove", json::Object{{"open", take.string()}}));
  start();
  EXPECT_EQ(current_path(app), take);
  EXPECT_FALSE(fs::exists(*hearthframe::handoff_path("sonivera", "open"))) << "taken once";

  // The recording's folder was opened during the first pass; the library is read after one more.
  next_pass();
  const auto items = hearthframe::library::list_items_in(library.folder());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].open, take.string());
}

}  // namespace
}  // namespace sonivera
