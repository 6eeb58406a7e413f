/*
 * Checks the App's state: its starting values, the sidebar width read from preferences, the worker
 * threads it starts, and the helpers that derive the current recording and move the focus. Each
 * test makes a ui::TestHost first and then an App through make_app. The tests write state with set
 * and read it with peek, so they drive the helpers without building the real interface.
 */
#include "app/state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "support/env_var.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/thread_names.h"
#include "ui/node.h"
#include "ui/test_host.h"

namespace sonivera {
namespace {

using namespace std::chrono_literals;
using Path = std::filesystem::path;
using testing::EnvVar;
using testing::TempDir;
using testing::thread_names;

App make_app() { return App::create(testing::null_output_workers(testing::no_scans())); }

TEST(App, StartsWithTheInitialValuesOfEveryField) {
  TempDir config;
  EnvVar xdg("XDG_CONFIG_HOME", config.path().c_str());  // no preference files
  ui::TestHost host;
  // Moves the clock off its starting point, so a last_disk_check left at that start would not
  // match the value expected below.
  host.clock().advance(5s);
  App app = make_app();

  EXPECT_EQ(app.folder.peek(), std::nullopt);
  EXPECT_TRUE(app.files.peek().empty());
  EXPECT_EQ(app.selected.peek(), std::nullopt);
  EXPECT_TRUE(app.scans.peek().empty());
  EXPECT_EQ(app.playhead.peek(), 0u);
  EXPECT_FALSE(app.playing.peek());
  EXPECT_EQ(app.view.peek(), (ViewWindow{0, 20.0}));
  EXPECT_EQ(app.error.peek(), std::nullopt);
  EXPECT_EQ(app.focus_target.peek(), std::nullopt);
  EXPECT_FALSE(app.player.peek().is_loaded());
  EXPECT_FALSE(app.player.peek().is_playing());
  EXPECT_EQ(app.cutlist.peek(), Cutlist{});
  EXPECT_EQ(app.dirty_since.peek(), std::nullopt);
  EXPECT_EQ(app.cutlist_mtime.peek(), CutlistOnDisk{});
  EXPECT_EQ(app.last_disk_check.peek(), host.clock().now()) << "stamped by the runtime's clock";
  EXPECT_TRUE(app.histories.peek().empty());
  EXPECT_EQ(app.current_split.peek(), std::nullopt);
  EXPECT_EQ(app.focused_part.peek(), std::nullopt);
  EXPECT_EQ(app.split_drag.peek(), std::nullopt);
  EXPECT_EQ(app.editing_title.peek(), std::nullopt);
  EXPECT_FALSE(app.renaming.peek());
  EXPECT_FALSE(app.preview_cuts.peek());
  EXPECT_EQ(app.delete_target.peek(), std::nullopt);
  EXPECT_EQ(app.sidebar_width.peek(), 280.0);
  EXPECT_FALSE(app.resizing_sidebar.peek());
  EXPECT_FALSE(app.cleaning.peek().has_value());
  EXPECT_EQ(app.last_cleaned.peek(), std::nullopt);
  EXPECT_EQ(app.paste_text.peek(), std::nullopt);
  EXPECT_EQ(app.export_worker.peek().generation->load(), 0u);
  EXPECT_TRUE(app.exports.peek().empty());
  EXPECT_TRUE(app.loudness.peek().empty());
  EXPECT_EQ(app.ab.peek(), AbState(ab_state::Off{}));
  EXPECT_FALSE(app.ab_pending.peek().has_value());
  EXPECT_EQ(app.url_text.peek(), std::nullopt);
  EXPECT_FALSE(app.download.peek().has_value());
  EXPECT_EQ(app.download_log.peek(), std::nullopt);
  EXPECT_FALSE(app.mcp_open.peek());
  EXPECT_FALSE(app.picker_open.peek());
  EXPECT_EQ(app.error_since.peek(), std::nullopt);
}

TEST(App, TakesTheSidebarWidthFromItsPreferenceFile) {
  struct Case {
    // True points XDG_CONFIG_HOME at the temporary directory; false unsets it, which together with
    // the unset HOME leaves no place to look for preferences.
    bool roaming;
    const char* file;  // null: no file
    double want;
  };
  // Surrounding white space and a leading plus are accepted, so "\t+301.25 \n" gives 301.25. An
  // infinite or negative width falls back to the default of 280, just as a missing file does.
  const Case cases[] = {
      {true, "\t+301.25 \n", 301.25}, {true, "inf", 280.0},    {true, "-3", 280.0},
      {true, nullptr, 280.0},         {false, nullptr, 280.0},  // neither XDG_CONFIG_HOME nor HOME
  };
  for (const auto& c : cases) {
    TempDir config;
    EnvVar xdg("XDG_CONFIG_HOME", c.roaming ? config.path().c_str() : nullptr);
    // Unset in every case, so the home directory of whoever runs the test can't supply a width.
    EnvVar home("HOME", nullptr);
    if (c.file) {
      std::filesystem::create_directories(config / "verbolan");
      testing::write_text(config / "verbolan" / "sidebar-width", c.file);
    }
    ui::TestHost host;
    // The message picks a substitute text because c.file may be null, and a null char pointer must
    // not be streamed.
    EXPECT_EQ(make_app().sidebar_width.peek(), c.want) << (c.file ? c.file : "(no file)");
  }
}

// Thread id → name, from the kernel's view of this process.
TEST(App, StartsThreeNamedWorkerThreads) {
  ui::TestHost host;
  // Threads already running, such as the test's own, are recorded by id so that only those started
  // by make_app are counted.
  auto before = thread_names();
  App app = make_app();
  // The scanner names its thread from inside it, so wait for that.
  const std::multiset<std::string> want{"sonivera-audio", "sonivera-export", "sonivera-scan"};
  std::multiset<std::string> started;
  // Polls about once a millisecond for up to ten seconds of real time, since real threads don't
  // follow the host's clock. On a timeout the loop just ends, and the check after it reports the
  // names seen last.
  for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
    // Each pass rebuilds the set; otherwise a name that a thread carried before renaming itself
    // would stay in it and the match could never succeed.
    started.clear();
    for (const auto& [id, name] : thread_names())
      if (!before.count(id)) started.insert(name);
    if (started == want) break;
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(started, want);
}

TEST(App, CurrentRecordingFollowsTheSelectionAndTheAnalysis) {
  ui::TestHost host;
  App app = make_app();
  auto scan = std::make_shared<const Scan>();
  // The byte 0xff is never valid in UTF-8. The path keeps it unchanged, while the expected name
  // carries U+FFFD, the bytes EF BF BD, in its place.
  const Path invalid = std::string("/music/Take \xff.wav");
  // Four files, so index 3 is the last valid selection and index 4 lies past the end. The root
  // path "/" is there because its file name is empty.
  app.files.set({"/music/a.mp3", invalid, "/music/c.wav", "/"});
  // One entry for each of three scan states, and none for "/". Only Ready carries a scan, so the
  // other files must give a null one.
  app.scans.set({{"/music/a.mp3", scan_state::Ready{scan}},
                 {invalid, scan_state::Analysing{0.5f}},
                 {"/music/c.wav", scan_state::Failed{"cannot decode"}}});
  struct Case {
    std::optional<size_t> selected;
    std::optional<Path> path;
    std::optional<std::string> name;
    // Compared by pointer, so current_scan has to return the very object stored in Ready, not an
    // equal copy.
    std::shared_ptr<const Scan> scan;
  };
  const Case cases[] = {
      {0, "/music/a.mp3", "a.mp3", scan},
      {1, invalid, "Take \xEF\xBF\xBD.wav", nullptr},  // the replacement character keys it
      {2, "/music/c.wav", "c.wav", nullptr},
      {3, "/", "", nullptr},                     // no file name
      {4, std::nullopt, std::nullopt, nullptr},  // past the end
      {std::nullopt, std::nullopt, std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    // The same app serves all cases and only the selection changes, so the helpers must work out
    // their answer anew on each call.
    app.selected.set(c.selected);
    std::string label = c.selected ? std::to_string(*c.selected) : "none";
    EXPECT_EQ(current_path(app), c.path) << label;
    EXPECT_EQ(current_name(app), c.name) << label;
    EXPECT_EQ(current_scan(app), c.scan) << label;
  }
}

TEST(App, FocusMainGivesTheFocusBackToTheMountedElement) {
  ui::TestHost host;
  App app = make_app();
  focus_main(app);  // nothing mounted: nothing happens
  // Lets pending work run before the focus is read; 0 here means that no element has it.
  host.settle();
  EXPECT_EQ(host.focused(), 0u);

  // The handler captures a copy of app, yet the element it stores is visible through the outer app
  // below, because copies share their state. The input gives the page a second element, so the
  // focus has somewhere wrong to land.
  host.mount(ui::div().children(ui::div().cls("main").on_mounted([app](ui::Element e) { app.focus_target.set(e); }),
                                ui::input().cls("field")));
  // Stops the test here if the mount handler has not run, as focus_main would then have no target.
  ASSERT_TRUE(app.focus_target.peek());
  focus_main(app);
  host.settle();
  EXPECT_EQ(host.focused(), host.find(".main"));

  app.focus_target.set(ui::Element(999));  // gone from the page: the request fails quietly
  focus_main(app);
  host.settle();
  // The stale target leaves the focus where the previous request put it, and the host records no
  // error.
  EXPECT_EQ(host.focused(), host.find(".main"));
  EXPECT_TRUE(host.errors().empty());
}

}  // namespace
}  // namespace sonivera
