// Fake programs that record how they were started: a shell script that
// writes its own path and then each argument, one a line, into a FIFO.
// Reading the FIFO waits until a fake has run, so a test needs no sleeps
// for programs that are started without being waited for.
//
//   FakePrograms fakes;                        // its bin folder first on PATH
//   fakes.add("xdg-open");
//   open_link("https://a.example/");
//   EXPECT_EQ(fakes.next().args, std::vector<std::string>{"https://a.example/"});
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/env_var.h"
#include "support/temp_dir.h"

namespace sonivera::testing {

struct StartedProgram {
  std::string program;  // the path it was started from; empty when none ran
  std::vector<std::string> args;
};

class FakePrograms {
 public:
  FakePrograms() {
    std::filesystem::create_directories(bin());
    ::mkfifo(fifo().c_str(), 0600);
  }

  // The folder put first on PATH, before /usr/bin and /bin.
  std::filesystem::path bin() const { return dir_ / "bin"; }

  // A recording fake named `name` in bin().
  void add(const std::string& name) const { add_at(bin() / name); }

  // A recording fake at any path; its folders are created.
  void add_at(const std::filesystem::path& path) const {
    std::filesystem::create_directories(path.parent_path());
    write_text(path, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > " + shell_quote(fifo().string()) + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }

  // What the next fake to run recorded; an empty program when none ran
  // within 30 s.
  StartedProgram next() const {
    const int fd = ::open(fifo().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::string out;
    pollfd p{fd, POLLIN, 0};
    // Until a writer has come and gone the FIFO reports nothing at all.
    while (::poll(&p, 1, 30000) == 1) {
      char chunk[512];
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) break;
      out.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    StartedProgram started;
    std::vector<std::string> lines;
    for (size_t at = 0; at < out.size();) {
      const size_t end = out.find('\n', at);
      lines.push_back(out.substr(at, end - at));
      at = end == std::string::npos ? out.size() : end + 1;
    }
    if (lines.empty()) return started;
    started.program = lines.front();
    started.args.assign(lines.begin() + 1, lines.end());
    return started;
  }

 private:
  std::filesystem::path fifo() const { return dir_ / "started.fifo"; }

  TempDir dir_;
  EnvVar path_{"PATH", ((dir_ / "bin").string() + ":/usr/bin:/bin").c_str()};
};

}  // namespace sonivera::testing
