/*
 * Runs downloads from start to end against a fake yt-dlp that follows a short shell script. A
 * download works on its own thread and sends events through a channel; the window's tick, called
 * by hand here, moves them into the App's state, where the tests look at the log, the outcome and
 * the error. Tests that go without an App read the channel or the returned path instead. The User
 * has to exist before a download starts, because it points the environment at a fresh folder and
 * installs the fake there.
 */
#include "app/download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/download/run_ytdlp.h"
#include "app/state.h"
#include "app/views/background/ui_tick.h"
#include "core/recording_files.h"
#include "core/text.h"
#include "support/download_events.h"
#include "support/env_var.h"
#include "support/fake_ytdlp.h"
#include "support/ffmpeg_tools.h"
#include "support/media_fixtures.h"
#include "support/own_process.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "ui/test_host.h"

namespace sonivera {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::EnvVar;
using testing::FakeYtdlp;
using testing::shell_quote;
using testing::TempDir;

const std::string kNotALink = "That doesn't look like a link (it should start with https://)";

// A user whose home, settings and data are a fresh folder: downloads go to
// its Sonivera/Downloads (no music folder is set), the tools to its data
// folder, where the fake yt-dlp is installed.
struct User {
  // Has to stay the first member: the ones below build their paths from it, and since members are
  // destroyed in reverse order, the folder outlives them.
  TempDir dir;
  EnvVar home{"HOME", dir.path().c_str()};
  EnvVar config{"XDG_CONFIG_HOME", (dir / "config").c_str()};
  EnvVar data{"XDG_DATA_HOME", (dir / "data").c_str()};
  fs::path downloads = dir / "Sonivera" / "Downloads";
  fs::path tools = dir / "data" / "Verbolan" / "tools";
  FakeYtdlp fake{dir / "fake"};

  User() { fake.install(tools); }

  fs::path m4a() {
    // Encoded on the first call and reused after that. It lies outside the downloads folder, so it
    // can't be mistaken for a download.
    if (!fs::exists(dir / "made.m4a")) testing::encoded_tone(dir / "made.m4a", {"-c:a", "aac"}, 1.0);
    return dir / "made.m4a";
  }
  // A pid the fake wrote down.
  std::string pid(const char* record) const {
    // The script's echo ends the number with a line feed, which would spoil the /proc path built
    // from it.
    return std::string(trim_white_space(testing::read_text(fake.folder() / record)));
  }
};

App make_app() { return App::create(testing::null_output_workers(testing::no_scans())); }

// Lets the window's tick take the running download's events until
// `until` holds for the App (by default: until the download has ended).
void follow_download(App app, const std::function<bool(App)>& until = {}) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // The condition is tried before each tick. The loop also stops when the download ends early, so
  // a caller waiting for a state in between must check that the download is still there.
  while (app.download.peek() && !(until && until(app))) {
    if (std::chrono::steady_clock::now() > deadline) {
      // Turns a hang into a failure. It does not end the calling test, which goes on to its own
      // checks.
      ADD_FAILURE() << "the download did not get there within a minute";
      return;
    }
    poll_workers(app);
    std::this_thread::sleep_for(1ms);
  }
}

// Whether the process has ended: gone, or a zombie not yet reaped.
bool has_ended(const std::string& pid) {
  // For a process that is gone the file can't be opened, so the text stays empty and counts as
  // ended below.
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text;
  std::getline(stat, text);
  // The process name stands in parentheses and may itself hold spaces or a parenthesis, so the
  // search runs from the end. In "7 (a) b) S 1" the last one is followed by a space and then the
  // state, S, two places on.
  const size_t name_end = text.rfind(')');
  if (text.empty() || name_end == std::string::npos || name_end + 2 >= text.size()) return true;
  const char state = text[name_end + 2];
  return state == 'Z' || state == 'X';
}

// A killed process has closed its descriptors a moment before the system
// shows it ended.
bool ends_soon(const std::string& pid) {
  for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
    if (has_ended(pid)) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// A multiset, because threads may share a name and the tests count them.
std::multiset<std::string> thread_names() {
  std::multiset<std::string> names;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    // Linux keeps at most 15 bytes of a thread's name, so a test has to look for the shortened
    // form, such as sonivera-downlo. A thread that ended since the listing adds an empty name.
    std::getline(comm, name);
    names.insert(name);
  }
  return names;
}

// yt-dlp waits on a child of its own after its first progress line.
const char* kWaitsOnAChild =
    "echo $$ > \"$log/ytdlp.pid\"\nsleep 600 &\necho $! > \"$log/child.pid\"\nprogress downloading 1 4 NA\nwait";

bool is_downloading(const DownloadEvent& event) {
  const auto* progress = std::get_if<download_event::Progress>(&event);
  return progress && std::holds_alternative<download_phase::Downloading>(progress->phase);
}

bool shows_downloading(App app) {
  // The download is checked first, since reaching for the phase of an empty one would be
  // undefined.
  return app.download.peek() && std::holds_alternative<download_phase::Downloading>(app.download.peek()->phase);
}

TEST(UrlDialog, OpensEmptyUnlessADownloadRuns) {
  ui::TestHost host;
  App app = make_app();
  open_url_dialog(app);
  EXPECT_EQ(app.url_text.peek(), std::string());

  // Emptied again so that a refused opening can be told from one that sets an empty text.
  app.url_text.set(std::nullopt);
  // A download in name only, with no thread or process behind it. The sending end stays in scope,
  // so the channel is open during the call.
  auto [events, receiver] = make_channel<DownloadEvent>();
  app.download.set(DownloadHandle{std::move(receiver)});
  open_url_dialog(app);
  EXPECT_EQ(app.url_text.peek(), std::nullopt);
}

TEST(StartDownload, DownloadsTheTrimmedAddressAndOpensTheWav) {
  ui::TestHost host;
  User user;
  user.fake.control("progress downloading 1 2 NA\nsave " + shell_quote(user.m4a().string()) + " 'Song [id].m4a'");
  App app = make_app();
  // Every field differs from what a new download starts with, so anything left over from the old
  // log would show.
  app.download_log.set(DownloadLog{.outcome = download_outcome::Failed{"before"}, .lines = {"x"}, .expanded = true});

  start_download(app, "  https://a.test/v \t", DownloadKind::Audio);
  ASSERT_TRUE(app.download.peek());
  // No tick has run yet, so the log holds only its opening line, however far the thread has got.
  EXPECT_EQ(app.download_log.peek(), (DownloadLog{.outcome = download_outcome::Running{},
                                                  .lines = {"Downloading the audio of https://a.test/v"},
                                                  .expanded = false}));
  // The user unfolds the log meanwhile; success leaves it so.
  app.download_log.update([](std::optional<DownloadLog>& log) { log->expanded = true; });
  follow_download(app);

  EXPECT_FALSE(app.download.peek());
  const auto& log = *app.download_log.peek();
  // The outcome names the WAV made from the download, not the M4A that the script saved.
  EXPECT_EQ(log.outcome, DownloadOutcome(download_outcome::Done{"Song [id].wav"}));
  EXPECT_TRUE(log.expanded);
  EXPECT_EQ(log.lines.back(), "Converting the AAC audio to WAV…");
  EXPECT_TRUE(fs::is_regular_file(user.downloads / "Song [id].wav"));
  EXPECT_EQ(current_path(app), fs::canonical(user.downloads) / "Song [id].wav") << "the tick opens what was saved";
  // The address is the last argument, here without the spaces and the tab around it.
  EXPECT_EQ(user.fake.runs().at(0).back(), "https://a.test/v");
}

TEST(StartDownload, AFailureUnfoldsTheLogWithItsMessage) {
  struct Case {
    DownloadKind kind;
    const char* first_line;
  };
  const Case cases[] = {{DownloadKind::Audio, "Downloading the audio of http://a.test/v"},
                        {DownloadKind::Video, "Downloading the video of http://a.test/v"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first_line);
    ui::TestHost host;
    User user;
    // Both kinds get an ffmpeg, though only the arguments for Video name one.
    testing::link_real_ffmpeg(user.tools);
    // The message is taken from the error stream: the outcome below drops the ERROR: prefix and
    // adds the explanation for an unavailable video.
    user.fake.control("echo 'ERROR: [generic] v: Video unavailable' >&2\nexit 1");
    App app = make_app();
    start_download(app, "http://a.test/v", c.kind);
    follow_download(app);
    const auto& log = *app.download_log.peek();
    EXPECT_EQ(log.lines.front(), c.first_line);
    EXPECT_EQ(log.outcome, DownloadOutcome(download_outcome::Failed{
                               "Download failed: [generic] v: Video unavailable — this video was removed, or isn't "
                               "available where you are"}));
    EXPECT_TRUE(log.expanded);
  }
}

TEST(StartDownload, RefusesWhatIsNotAWebAddress) {
  ui::TestHost host;
  User user;
  App app = make_app();
  const DownloadLog before{.outcome = download_outcome::Done{"old.wav"}, .lines = {"old"}, .expanded = false};
  // The text must begin with a lower-case scheme. The last one does hold a full address, but not
  // at its start.
  for (const char* text : {"ftp://a.test/v", "HTTPS://a.test/v", "", "  ", "a.test/v https://a.test/v"}) {
    SCOPED_TRACE(text);
    // Set anew for each text, or the error left by the previous one would satisfy the check.
    app.download_log.set(before);
    app.error.set(std::nullopt);
    start_download(app, text, DownloadKind::Audio);
    EXPECT_EQ(app.error.peek(), kNotALink);
    // A refusal goes to the App's error alone, and the log of the last download stays as it was.
    EXPECT_EQ(app.download_log.peek(), before);
    EXPECT_FALSE(app.download.peek());
  }
  EXPECT_TRUE(user.fake.runs().empty());
}

TEST(StartDownload, TheLogKeepsTheLast300LinesInOrder) {
  ui::TestHost host;
  User user;
  user.fake.control("i=1\nwhile [ $i -le 350 ]; do echo \"line $i\"; i=$((i+1)); done");
  App app = make_app();
  start_download(app, "https://a.test/v", DownloadKind::Audio);
  follow_download(app);
  // The banner line, yt-dlp's start and 350 of its lines: the last 300.
  std::vector<std::string> want;
  for (int i = 51; i <= 350; ++i) want.push_back("line " + std::to_string(i));
  EXPECT_EQ(app.download_log.peek()->lines, want);
}

TEST(SpawnDownload, ACancelEndsYtdlpAndItsChildAndTheThreadSendsNothingMore) {
  User user;
  user.fake.control(kWaitsOnAChild);
  // Without an App there is no tick, so the test takes the events from the handle itself.
  auto handle = spawn_download("https://a.test/v", DownloadKind::Audio, user.downloads, user.tools);
  ASSERT_TRUE(handle) << handle.error().text();
  // Stops at the first sign of downloading; a minute without an event, or a closed channel, ends
  // the loop as well.
  while (auto event = handle->events.recv_for(60s))
    if (is_downloading(*event)) break;
  // The reader of yt-dlp's errors is started by it, and so named alike.
  EXPECT_GE(thread_names().count("sonivera-downlo"), 1u);
  // Both files are there by now, because the script writes them before the progress line that
  // ended the loop.
  const std::string ytdlp = user.pid("ytdlp.pid"), child = user.pid("child.pid");
  // If the child had already ended, finding it gone after the cancel would prove nothing.
  ASSERT_FALSE(has_ended(child));

  handle->cancel();
  // The thread ends (its sender goes) without a Done or a Failed.
  for (const auto& text : testing::describe(testing::events_to_end(handle->events))) {
    EXPECT_FALSE(text.starts_with("done")) << text;
    EXPECT_FALSE(text.starts_with("failed")) << text;
  }
  // Closed means that the sending end is gone, so no later event can arrive.
  EXPECT_TRUE(handle->events.closed());
  EXPECT_TRUE(ends_soon(ytdlp));
  EXPECT_TRUE(ends_soon(child));
  // The slot is emptied too, so it no longer refers to a process that has ended.
  EXPECT_FALSE(handle->child->process);
}

TEST(CancelDownload, ForgetsTheDownloadAndShowsItCancelled) {
  ui::TestHost host;
  User user;
  user.fake.control(kWaitsOnAChild);
  App app = make_app();
  start_download(app, "https://a.test/v", DownloadKind::Audio);
  follow_download(app, shows_downloading);
  ASSERT_TRUE(app.download.peek());
  // Taken before the cancel, which drops the handle, and weak so that the test doesn't keep the
  // slot alive itself.
  const std::weak_ptr<ChildSlot> slot = app.download.peek()->child;
  const std::string child = user.pid("child.pid");
  ASSERT_FALSE(has_ended(child));

  cancel_download(app);
  // Holds at once, without a tick: the App doesn't wait for the thread to end.
  EXPECT_FALSE(app.download.peek());
  const auto& log = *app.download_log.peek();
  // A cancel is shown as a failure with its own message, and so unfolds the log like the others.
  EXPECT_EQ(log.outcome, DownloadOutcome(download_outcome::Failed{"Download cancelled"}));
  EXPECT_TRUE(log.expanded);
  // The thread lets go of the slot when it ends.
  for (auto until = std::chrono::steady_clock::now() + 60s; !slot.expired() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(slot.expired());
  EXPECT_TRUE(ends_soon(child));
}

TEST(SetDownloadOutcome, AFailureUnfoldsTheLogAndNoLogTakesNothing) {
  ui::TestHost host;
  App app = make_app();
  struct Case {
    bool expanded;
    DownloadOutcome outcome;
    bool want_expanded;
  };
  // A success leaves the log folded or unfolded as it was, while a failure opens it. The lines
  // stay untouched in every row.
  const Case cases[] = {{false, download_outcome::Done{"a.wav"}, false},
                        {true, download_outcome::Done{"a.wav"}, true},
                        {false, download_outcome::Failed{"no"}, true}};
  for (const auto& c : cases) {
    app.download_log.set(DownloadLog{.outcome = download_outcome::Running{}, .lines = {"l"}, .expanded = c.expanded});
    set_download_outcome(app, c.outcome);
    EXPECT_EQ(app.download_log.peek(),
              (DownloadLog{.outcome = c.outcome, .lines = {"l"}, .expanded = c.want_expanded}));
  }
  // Without a log the outcome is dropped; no new log is made to hold it.
  app.download_log.set(std::nullopt);
  set_download_outcome(app, download_outcome::Failed{"no"});
  EXPECT_EQ(app.download_log.peek(), std::nullopt);
}

TEST(DownloadBlocking, AnswersTheSavedWav) {
  User user;
  user.fake.control("save " + shell_quote(user.m4a().string()) + " 'Song [id].m4a'");
  // Takes no folders and needs no App, so the paths come from the environment that the User has
  // set.
  auto saved = download_blocking("https://a.test/v", DownloadKind::Audio);
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(*saved, fs::canonical(user.downloads) / "Song [id].wav");
  EXPECT_TRUE(fs::is_regular_file(*saved));
  // The M4A is only a step on the way and is gone once the WAV has been made.
  EXPECT_FALSE(fs::exists(user.downloads / "Song [id].m4a"));
}

TEST(DownloadFolder, IsInTheMusicFolderElseInHomeElseHere) {
  struct Case {
    const char* name;
    const char* user_dirs;  // the user-dirs file, if any
    bool home;
    const char* want;  // under the test's folder, or relative
  };
  const Case cases[] = {
      {"music folder", "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n", true, "home/Tunes/Sonivera/Downloads"},
      {"no music folder", "XDG_VIDEOS_DIR=\"$HOME/Films\"\n", true, "home/Sonivera/Downloads"},
      {"no home", nullptr, false, "./Sonivera/Downloads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // GLib reads the user's folders once per process.
    testing::in_own_process([&] {
      TempDir dir;
      fs::create_directories(dir / "config");
      // The $HOME inside the file is filled in from the variable set below, which is why Tunes is
      // expected under the test's home folder.
      if (c.user_dirs) testing::write_text(dir / "config" / "user-dirs.dirs", c.user_dirs);
      EnvVar config("XDG_CONFIG_HOME", (dir / "config").c_str());
      EnvVar home("HOME", c.home ? (dir / "home").c_str() : nullptr);
      // Without a home the answer is a relative path. Paths are compared by their parts and not
      // looked up on disk, so the leading dot has to match too.
      const fs::path want = c.home ? dir / c.want : fs::path(c.want);
      EXPECT_EQ(download_dir(), want);
    });
  }
}

}  // namespace
}  // namespace sonivera
