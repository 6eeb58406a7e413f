/*
 * Checks which recording the app shows at start: what the command line's first argument names, or
 * else the remembered last folder. The fixture redirects the preferences to a temporary directory
 * and fills three folders with recordings. Two tests call open_initial_path on a fresh App, and
 * the last one mounts the root component to take the same route through the interface. Results are
 * read back from the App's state and from the preference and cutlist files on disk.
 */
#include "app/start_up_opening.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/preferences.h"
#include "app/root.h"
#include "app/state.h"
#include "core/recording_files.h"
#include "support/env_var.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/wav_fixture.h"
#include "ui/test_host.h"

namespace sonivera {
namespace {

namespace fs = std::filesystem;
using Path = fs::path;
using testing::EnvVar;
using testing::TempDir;

struct StartUp : ::testing::Test {
  TempDir config;
  // Must stay below config: members are built in order and this one reads its path. On teardown
  // the variable goes first, then the directory.
  EnvVar roaming{"XDG_CONFIG_HOME", config.path().c_str()};
  TempDir first;
  TempDir second;
  TempDir last;

  StartUp() {
    // The same two names in all three folders, so a test has to compare whole paths to tell which
    // folder was opened.
    for (const TempDir* folder : {&first, &second, &last})
      for (const char* name : {"a.wav", "b.wav"}) testing::tone_wav(*folder / name, 0.2, 1, 8000);
  }
};

TEST_F(StartUp, TheFirstArgumentIsOpenedElseTheLastFolderWhileItIsThere) {
  TempDir deleted_parent;
  const Path deleted = deleted_parent / "gone";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<Path> last_folder;
    std::optional<Path> current;  // none: no folder opened
  };
  // With two arguments only the first counts: the folder first opens at its a.wav, and second /
  // "b.wav" is ignored.
  const std::vector<Case> cases = {
      {"a recording, another folder last", {(second / "b.wav").string()}, last.path(), second / "b.wav"},
      {"two arguments", {first.path().string(), (second / "b.wav").string()}, last.path(), first / "a.wav"},
      {"none: the last folder", {}, last.path(), last / "a.wav"},
      {"none, the last folder deleted", {}, deleted, std::nullopt},
      {"none, nothing last", {}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::TestHost host;
    // The cases share one config directory, so the folder remembered by the previous case has to
    // go. In the first case there is no file yet, and fs::remove then just returns false.
    fs::remove(*last_folder_path());
    if (c.last_folder) {
      fs::create_directories(*c.last_folder);
      save_last_folder(*c.last_folder);
      // Removed only after saving, so the preference names a folder that no longer exists. The
      // case expects no folder and no error.
      if (*c.last_folder == deleted) fs::remove(deleted);
    }
    App app = App::create(testing::null_output_workers(testing::no_scans()));
    open_initial_path(app, CommandLine{c.arguments});
    EXPECT_EQ(app.error.peek(), std::nullopt);
    EXPECT_EQ(current_path(app), c.current);
    if (c.current) {
      EXPECT_EQ(read_last_folder(), c.current->parent_path()) << "remembered as the last folder";
      EXPECT_TRUE(Cutlist::load(c.current->parent_path())->recordings.count(file_name_string(*c.current)))
          << "the selection wrote its entry";
    } else {
      EXPECT_EQ(app.folder.peek(), std::nullopt);
    }
  }
}

TEST_F(StartUp, APathThatCannotBeOpenedShowsWhy) {
  ui::TestHost host;
  App app = App::create(testing::null_output_workers(testing::no_scans()));
  const Path missing = first / "no folder" / "take.wav";
  open_initial_path(app, CommandLine{{missing.string()}});
  // The message names the parent folder, not take.wav, because listing that folder is what fails.
  // Taking the reason from the same call keeps the test free of the system's wording.
  EXPECT_EQ(app.error.peek(), "Could not read " + (first / "no folder").string() + ": " +
                                  list_recording_files(first / "no folder").error().text());
  EXPECT_EQ(app.folder.peek(), std::nullopt);
}

// The program's root hands its command line to the start-up opening.
struct Started {
  App app;
  CommandLine command_line;
  // Any two values count as equal, so a comparison never reports a changed app or command line.
  bool operator==(const Started&) const { return true; }
};

ui::Node StartedRoot(const Started& started) {
  ui::provide_context(started.app);
  return ui::component(RootWithCommandLine, started.command_line);
}

TEST_F(StartUp, TheRootOpensWhatItsCommandLineNames) {
  // Remembers a different folder from the argument's, so the first mount shows that the argument
  // wins.
  save_last_folder(last.path());
  ui::TestHost host;
  App app = App::create(testing::null_output_workers(testing::no_scans()));
  host.mount(ui::component(StartedRoot, Started{app, CommandLine{{(second / "b.wav").string()}}}));
  EXPECT_EQ(current_path(app), second / "b.wav");

  // Depends on the first mount, which replaced the remembered folder last with second.
  ui::TestHost another;
  App without = App::create(testing::null_output_workers(testing::no_scans()));
  another.mount(testing::root_with(without));
  EXPECT_EQ(without.folder.peek(), second.path()) << "no command line: the folder open last";
}

}  // namespace
}  // namespace sonivera
