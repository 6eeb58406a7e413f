// The built program: its first argument chooses between the agent mode and
// the window.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "core/cutlist.h"
#include "support/command.h"
#include "support/env_var.h"
#include "support/eventually.h"
#include "support/stdio_child.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"
#include "support/x_windows.h"
#include "support/xvfb.h"

namespace sonivera {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::EnvVar;
using testing::StdioChild;
using testing::TempDir;

// A user of our own: every folder the program may write lies in `home`.
struct ProgramHome {
  TempDir home;
  EnvVar h{"HOME", home.path().c_str()};
  EnvVar config{"XDG_CONFIG_HOME", (home / "config").c_str()};
  EnvVar data{"XDG_DATA_HOME", (home / "data").c_str()};
  EnvVar cache{"XDG_CACHE_HOME", (home / "cache").c_str()};
  EnvVar runtime{"XDG_RUNTIME_DIR", (home / "run").c_str()};
  // Runs after the variables are set. The runtime folder gets rights for its owner alone, as
  // XDG_RUNTIME_DIR requires. config and data are not made here, so finding them later shows that
  // the program wrote something.
  ProgramHome() {
    std::filesystem::create_directories(home / "cache");
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  }
  std::filesystem::path web_data() const { return home / "data" / "Verbolan"; }
};

TEST(Program, AgentModeEndsWithItsInputAndOpensNoWindow) {
  const std::vector<std::vector<std::string>> cases = {{"mcp"}, {"mcp", "x"}, {"mcp", "--help", "folder"}};
  for (const auto& args : cases) {
    ProgramHome user;
    // Without a display an attempt to open a window could not succeed. The child inherits the
    // environment, so this has to come before it starts.
    EnvVar no_display("DISPLAY", nullptr);
    EnvVar no_wayland("WAYLAND_DISPLAY", nullptr);
    StdioChild program(SONIVERA_BINARY, args);
    ASSERT_TRUE(program.started());
    program.close_stdin();
    EXPECT_EQ(program.read_line(), std::nullopt) << "nothing is written without a request";
    auto status = program.wait();
    ASSERT_TRUE(status) << args.size() << " argument(s): the program did not end";
    // WEXITSTATUS means something only after a normal exit, so death by a signal is ruled out
    // first.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    EXPECT_FALSE(std::filesystem::exists(user.web_data())) << "no web view data folder";
    EXPECT_FALSE(std::filesystem::exists(user.home / "config")) << "nothing written";
  }
}

// A regular expression anchored at both ends, so a longer title does not match. The version is
// part of it and has to change along with the window's title.
constexpr const char* kMainWindow = "^Sonivera 0\\.1\\.67$";

TEST(Program, AnyOtherFirstArgumentOpensTheWindow) {
  testing::XvfbDisplay display;
  ASSERT_TRUE(display.start());
  // Compared byte for byte: these are paths for the window to open.
  const std::vector<std::vector<std::string>> cases = {{}, {"MCP"}, {" mcp"}, {"mcpx", "mcp"}};
  for (const auto& args : cases) {
    // The window of the case before goes with its X connection.
    ASSERT_TRUE(testing::eventually([] { return testing::windows_named(kMainWindow).empty(); },
                                    [] { std::this_thread::sleep_for(50ms); }))
        << "a window of an earlier case is still there";
    // New for each case, so the data folder found below was made by this one. It is declared
    // before the program and therefore outlives it.
    ProgramHome user;
    StdioChild program(SONIVERA_BINARY, args);
    ASSERT_TRUE(program.started());
    const std::string label = args.empty() ? "no argument" : "'" + args[0] + "'";
    auto found = testing::wait_for_window(kMainWindow);
    ASSERT_TRUE(found) << label << ": no window";
    const std::string& id = *found;
    auto geometry = testing::run_command({"xdotool", "getwindowgeometry", id});
    ASSERT_TRUE(geometry);
    EXPECT_NE(geometry->find("Geometry: 1280x820"), std::string::npos) << label << ": " << *geometry;
    EXPECT_TRUE(std::filesystem::is_directory(user.web_data())) << label;
  }
}

// The window's whole start: the command line or the last folder opened, the
// real scanner and tick writing the cut list, in a working folder of the
// test's own (a path that names nothing opens the working folder).
TEST(Program, TheWindowOpensItsArgumentOrElseTheLastFolderAndWritesItsCutList) {
  testing::XvfbDisplay display;
  ASSERT_TRUE(display.start());
  ProgramHome user;
  struct WorkingFolder {
    // Initialised before the constructor body runs, so it holds the folder from before the change.
    // The object is declared after user and so destroyed first, which moves the process out of
    // home before home is removed.
    fs::path was = fs::current_path();
    explicit WorkingFolder(const fs::path& folder) { fs::current_path(folder); }
    ~WorkingFolder() { fs::current_path(was); }
  } working(user.home.path());
  const fs::path takes = user.home / "takes";
  const fs::path others = user.home / "others";
  fs::create_directories(takes);
  fs::create_directories(others);
  // Tones of 31 s with 3 s of silence between them: one silence in a.wav and c.wav, two in b.wav.
  testing::tones_and_gaps_wav(takes / "a.wav", {31, 31}, 3);
  testing::tones_and_gaps_wav(takes / "b.wav", {31, 31, 31}, 3);
  testing::tones_and_gaps_wav(others / "c.wav", {31, 31}, 3);
  // Reads the cut list from disk on each call. A list that does not load and a name not yet in it
  // both give nullopt, so it can be polled while the program is still working.
  const auto entry = [](const fs::path& folder, const std::string& name) -> std::optional<RecordingEdit> {
    auto cutlist = Cutlist::load(folder);
    if (!cutlist || !cutlist->recordings.count(name)) return std::nullopt;
    return cutlist->recordings.at(name);
  };
  const auto detected = [&](const fs::path& folder, const std::string& name) {
    auto edit = entry(folder, name);
    return edit && edit->detected && edit->silences_detected;
  };

  {
    StdioChild program(SONIVERA_BINARY, {takes.string()});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(testing::eventually([&] { return detected(takes, "a.wav") && detected(takes, "b.wav"); }, 120s));
  }
  const RecordingEdit a = *entry(takes, "a.wav");
  EXPECT_EQ(a.status, RecordingStatus::InProgress);
  const std::vector<std::pair<const char*, size_t>> silences = {{"a.wav", 1}, {"b.wav", 2}};
  for (const auto& [name, count] : silences) {
    const RecordingEdit edit = *entry(takes, name);
    ASSERT_EQ(edit.splits.size(), count) << name;
    for (size_t i = 0; i < count; ++i) {
      // Frames at 16,000 a second. The first silence starts at 31 s, frame 496,000, and the second
      // at 2 * 31 + 3 = 65 s, frame 1,040,000. A split may fall anywhere in the 48,000 frames that
      // follow.
      const uint64_t silence = (i + 1) * 31 * 16000 + i * 3 * 16000;
      EXPECT_EQ(edit.splits[i].state, SplitState::Suggested) << name;
      EXPECT_TRUE(edit.splits[i].at >= silence && edit.splits[i].at <= silence + 3 * 16000)
          << name << " split " << i << " at " << edit.splits[i].at;
    }
  }

  // Without an argument: the folder open last, whose selection writes again.
  fs::remove(takes / kCutlistFileName);
  {
    // The same home serves all three starts, so the folder remembered by the first is found here.
    // The cut list was just removed, so an entry has to be a new one.
    StdioChild program(SONIVERA_BINARY, {});
    ASSERT_TRUE(program.started());
    EXPECT_TRUE(testing::eventually([&] { return entry(takes, "a.wav").has_value(); }, 120s));
  }

  // Two arguments: the first.
  fs::remove(takes / kCutlistFileName);
  {
    StdioChild program(SONIVERA_BINARY, {others.string(), takes.string()});
    ASSERT_TRUE(program.started());
    EXPECT_TRUE(testing::eventually([&] { return detected(others, "c.wav"); }, 120s));
  }
  // takes was both the second argument and the folder open before. Detection in others has
  // finished by now, so the program had time to write here if it had opened this folder.
  EXPECT_FALSE(fs::exists(takes / kCutlistFileName));
}

}  // namespace
}  // namespace sonivera
