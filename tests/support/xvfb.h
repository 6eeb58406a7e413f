// A private X display for tests that open windows: starts Xvfb on a free
// display number (it reports the number itself) and points DISPLAY at it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace sonivera::testing {

class XvfbDisplay {
 public:
  // Returns false (and prints why) when Xvfb cannot be started.
  bool start() {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the test
      if (::getppid() != parent) ::_exit(1);
      ::close(fds[0]);
      int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) {
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) {
      std::fprintf(stderr, "xvfb: Xvfb did not start (is the xvfb package installed?)\n");
      stop();
      return false;
    }
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("GDK_BACKEND", "x11", 1);
    return true;
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  ~XvfbDisplay() { stop(); }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A test suite whose tests open real windows. Every such suite of a process
// shares one private display, kept until the process ends (Xvfb goes with
// it): GTK stays connected to the first display it opened. Dialogs keep
// their settings in memory, as there is no session bus.
struct WindowSuite : ::testing::Test {
  static inline XvfbDisplay* display = nullptr;

  static void SetUpTestSuite() {
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    if (display) return;
    display = new XvfbDisplay;
    ASSERT_TRUE(display->start()) << "no X display for the window tests";
  }
};

}  // namespace sonivera::testing
