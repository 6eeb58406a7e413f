#include "platform/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "platform/process/line_reader.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace {

using platform::Command;
using platform::ExitStatus;
using platform::Output;
using platform::Process;
using sonivera::testing::eventually;
using sonivera::testing::TempDir;

Command piped(std::string program, std::vector<std::string> args) {
  Command command{std::move(program), std::move(args)};
  command.out = Output::pipe;
  command.err = Output::pipe;
  return command;
}

Process start(const Command& command) {
  auto child = Process::start(command);
  if (!child) throw std::runtime_error(child.error().text());
  return std::move(child).value();
}

// What each descriptor of a process points at, by number.
std::map<int, std::string> open_descriptors(pid_t pid) {
  std::map<int, std::string> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code ec;
    fds[std::stoi(entry.path().filename().string())] = std::filesystem::read_symlink(entry.path(), ec).string();
  }
  return fds;
}

// A line of /proc/{pid}/status, e.g. "SigIgn".
std::string status_field(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name + ":", 0) == 0) return line.substr(name.size() + 1);
  return {};
}

bool is_gone(pid_t pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

TEST(ExitStatusText, WritesCodesInDecimalCrashesInHexAndSignals) {
  struct Case {
    ExitStatus status;
    const char* want;
  };
  const Case cases[] = {
      {ExitStatus::exited(0), "exit code: 0"},
      {ExitStatus::exited(3), "exit code: 3"},
      {ExitStatus::exited(2147483647u), "exit code: 2147483647"},
      {ExitStatus::exited(2147483648u), "exit code: 0x80000000"},
      {ExitStatus::exited(3221225477u), "exit code: 0xc0000005"},
      {ExitStatus::signalled(SIGKILL), "signal: 9"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::exit_status_text(c.status), c.want) << c.want;
}

TEST(Process, WaitGivesTheExitCodeOrTheSignal) {
  struct Case {
    const char* script;
    ExitStatus want;
  };
  const Case cases[] = {
      {"exit 0", ExitStatus::exited(0)},
      {"exit 3", ExitStatus::exited(3)},
      {"kill -9 $$", ExitStatus::signalled(SIGKILL)},
      {"kill -15 $$", ExitStatus::signalled(SIGTERM)},
  };
  for (const auto& c : cases) {
    auto child = start(Command{"sh", {"-c", c.script}});
    auto status = child.wait();
    ASSERT_TRUE(status) << c.script;
    EXPECT_EQ(*status, c.want) << c.script;
    EXPECT_EQ(status->success(), c.want == ExitStatus::exited(0)) << c.script;
    EXPECT_EQ(*child.wait(), c.want) << "a second wait answers the same";
    EXPECT_TRUE(child.kill()) << "killing a reaped child does nothing";
  }
}

TEST(Process, AMissingProgramFailsWithTheSystemsText) {
  for (const char* program : {"/nonexistent/ffmpeg", "sonivera-no-such-program"}) {
    auto child = Process::start(Command{program, {}});
    ASSERT_FALSE(child) << program;
    EXPECT_EQ(child.error().text(), "No such file or directory (os error 2)") << program;
  }
}

TEST(Process, ArgumentsReachTheProgramAsTheyAreAndInputIsEmpty) {
  // No shell between us and the program: quotes, variables, blanks and
  // leading hyphens arrive unchanged. cat reads /dev/null, not our input.
  auto child = start(piped("sh", {"-c", "printf '[%s]\\n' \"$@\"; cat", "sh", "a b", "$HOME", "'q'", "", "-x", "; ls"}));
  auto out = child.take_stdout();
  EXPECT_EQ(out.read_to_end(), "[a b]\n[$HOME]\n['q']\n[]\n[-x]\n[; ls]\n");
  EXPECT_EQ(*child.wait(), ExitStatus::exited(0));
}

TEST(Process, AChildHoldsOnlyItsOwnThreeDescriptors) {
  // A descriptor of ours without close-on-exec, and another child's pipes,
  // must not reach the child.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  auto first = start(piped("sleep", {"30"}));
  auto second = start(piped("sleep", {"30"}));
  auto quiet = start(Command{"sleep", {"30"}});

  // The program's loader opens files of its own for a moment at start-up;
  // a descriptor of ours would stay.
  const auto settled_descriptors = [](pid_t pid) {
    std::map<int, std::string> fds;
    eventually([&] { return (fds = open_descriptors(pid)).size() <= 3; });
    return fds;
  };
  for (const Process* child : {&first, &second}) {
    const auto fds = settled_descriptors(child->pid());
    ASSERT_EQ(fds.size(), 3u);
    EXPECT_EQ(fds.at(0), "/dev/null");
    EXPECT_EQ(fds.at(1).rfind("pipe:", 0), 0u) << fds.at(1);
    EXPECT_EQ(fds.at(2).rfind("pipe:", 0), 0u) << fds.at(2);
    EXPECT_NE(fds.at(1), fds.at(2));
  }
  const auto quiet_fds = settled_descriptors(quiet.pid());
  EXPECT_EQ(quiet_fds, (std::map<int, std::string>{{0, "/dev/null"}, {1, "/dev/null"}, {2, "/dev/null"}}));
  ::close(leaked);
}

TEST(Process, AChildStartsWithDefaultSignalsInItsOwnGroup) {
  // What our threads block or ignore is no business of the child's.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);

  auto child = start(Command{"sleep", {"30"}});

  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old, nullptr);
  EXPECT_EQ(::getpgid(child.pid()), child.pid());
  ASSERT_TRUE(eventually([&] { return status_field(child.pid(), "Name") == "\tsleep"; }));
  // The C library keeps its own two signals (32 and 33) ignored in every
  // child it starts; the standard ones must all be at their default.
  const auto mask = [&](const char* field) { return std::stoull(status_field(child.pid(), field), nullptr, 16); };
  EXPECT_EQ(mask("SigIgn") & 0x7fffffffu, 0u);
  EXPECT_EQ(mask("SigBlk"), 0u);
}

TEST(Process, KillEndsTheChildAndWhatItStarted) {
  // The shell's background sleep holds the output pipe too: the pipe only
  // ends when the whole group is gone.
  auto child = start(piped("sh", {"-c", "sleep 30 & echo started; wait"}));
  platform::LineReader lines(child.take_stdout(), platform::InvalidUtf8::end);
  ASSERT_EQ(lines.next(), "started");
  ASSERT_TRUE(child.kill());
  EXPECT_EQ(*child.wait(), ExitStatus::signalled(SIGKILL));
  std::optional<std::string> rest;
  std::atomic<bool> ended = false;
  std::thread reader([&] {
    rest = lines.next();
    ended = true;
  });
  const bool pipe_ended = eventually([&] { return ended.load(); });
  if (!pipe_ended) ::kill(-child.pid(), SIGKILL);  // let the reader finish before failing
  reader.join();
  EXPECT_TRUE(pipe_ended) << "the background sleep still held the pipe";
  EXPECT_EQ(rest, std::nullopt);
}

TEST(Process, DroppingARunningChildKillsAndReapsIt) {
  pid_t pid;
  {
    auto child = start(Command{"sleep", {"30"}});
    pid = child.pid();
  }
  EXPECT_TRUE(is_gone(pid));
}

TEST(StartDetached, TheChildRunsAndIsReapedWhenItEnds) {
  TempDir dir;
  const auto marker = dir / "pid";
  ASSERT_TRUE(platform::start_detached(Command{"sh", {"-c", "echo $$ > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"", marker.string()}}));
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(marker); }));
  const pid_t pid = std::stoi(sonivera::testing::read_text(marker));
  // A child nobody reaps stays in /proc as a zombie.
  EXPECT_TRUE(eventually([&] { return is_gone(pid); }));

  auto missing = platform::start_detached(Command{"sonivera-no-such-program", {}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

}  // namespace
