// A program started with pipes on its standard input and output, for tests
// that drive it line by line and look at the exact bytes it answers (the
// agent mode). Its standard error is the test's. Every wait is bounded, so
// a silent or stuck program fails the test instead of hanging it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace sonivera::testing {

class StdioChild {
 public:
  static constexpr int kWaitMs = 30000;

  // Starts the program with the test's environment.
  StdioChild(const std::string& program, const std::vector<std::string>& args) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A test that ignores SIGPIPE must not pass that on: the program gets
    // the signals' default handling, as it would from a shell.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    if (::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }

  ~StdioChild() {
    close_stdin();
    close_stdout();
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  StdioChild(const StdioChild&) = delete;
  StdioChild& operator=(const StdioChild&) = delete;

  bool started() const { return pid_ > 0; }

  // Writes all the bytes; false when the program stopped reading them.
  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      pollfd p{stdin_, POLLOUT, 0};
      if (::poll(&p, 1, kWaitMs) <= 0) return false;
      ssize_t n = ::write(stdin_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // The next line with its "\n" (a last line without one as it is), or none
  // at the end of the output or when nothing came in time.
  std::optional<std::string> read_line() {
    for (;;) {
      if (size_t feed = pending_.find('\n'); feed != std::string::npos) {
        std::string line = pending_.substr(0, feed + 1);
        pending_.erase(0, feed + 1);
        return line;
      }
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, kWaitMs) <= 0) return std::nullopt;
      char chunk[65536];
      ssize_t n = ::read(stdout_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (pending_.empty()) return std::nullopt;
        return std::exchange(pending_, std::string());
      }
      pending_.append(chunk, static_cast<size_t>(n));
    }
  }

  // Writes one line and reads the answer, without its "\n".
  std::optional<std::string> request(std::string_view line) {
    if (!write(std::string(line) + "\n")) return std::nullopt;
    auto answer = read_line();
    if (answer && !answer->empty() && answer->back() == '\n') answer->pop_back();
    return answer;
  }

  void close_stdin() { close_fd(stdin_); }
  void close_stdout() { close_fd(stdout_); }

  // The waitpid status once the program ends, or none when it did not end in time.
  std::optional<int> wait() {
    if (status_) return status_;
    // A process descriptor becomes readable when the process ends.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd < 0) return std::nullopt;
    pollfd p{pidfd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kWaitMs);
    ::close(pidfd);
    int status = 0;
    if (ready != 1 || ::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
    return status_ = status;
  }

 private:
  static void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string pending_;
  std::optional<int> status_;
};

}  // namespace sonivera::testing
