// A stand-in for yt-dlp, for the tests of downloads: a shell script that
// records the arguments and the standard descriptors of every run, answers
// a self-update ("-U") at once, and otherwise does what the control file
// says, with these at hand:
//
//   $out, $ffmpeg, $url          the -P folder, the --ffmpeg-location, the address
//   progress downloading 1 2 NA  a "SONIVERA-PROGRESS" line on both pipes
//   save SOURCE NAME             copies SOURCE to $out/NAME and reports it
//   report PATH                  a "SONIVERA-FILE" line (blanks around the path)
//   echo "ERROR: …" >&2; exit 1  yt-dlp's failure
//
//   FakeYtdlp fake(dir / "fake");
//   fake.control("progress downloading 1 2 NA\nsave " + shell_quote(m4a) + " 'Song [id].m4a'");
//   fake.install(tools);      // or serve fake.program() as the release
//   ... run the download ...
//   fake.runs()[0];           // the arguments of the first run
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/temp_dir.h"

namespace sonivera::testing {

class FakeYtdlp {
 public:
  // `folder` holds the control file and the records of the runs.
  explicit FakeYtdlp(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    control("");
  }

  const std::filesystem::path& folder() const { return folder_; }

  // The program's bytes, with `padding` bytes of comment after its end (so
  // that its download reports progress).
  std::string program(size_t padding = 0) const {
    std::string text = "#!/bin/sh\n"
                       "log=" + shell_quote(folder_.string()) + "\n"
                       "i=1\n"
                       "while [ -e \"$log/run$i.args\" ]; do i=$((i+1)); done\n"
                       "printf '%s\\0' \"$@\" > \"$log/run$i.args\"\n"
                       "fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                       "echo \"$fds\" > \"$log/run$i.fds\"\n"
                       "if [ \"$4\" = -U ]; then echo 'Updated yt-dlp'; echo 'Updated yt-dlp' >&2; exit 0; fi\n"
                       "out= ffmpeg= url=\n"
                       "while [ $# -gt 0 ]; do\n"
                       "  case \"$1\" in\n"
                       "    -P) out=$2; shift ;;\n"
                       "    --ffmpeg-location) ffmpeg=$2; shift ;;\n"
                       "    --) url=$2; break ;;\n"
                       "  esac\n"
                       "  shift\n"
                       "done\n"
                       "progress() { echo \"SONIVERA-PROGRESS $*\"; echo \"SONIVERA-PROGRESS $*\" >&2; }\n"
                       "report() { echo \"SONIVERA-FILE  $1 \"; }\n"
                       "save() { cp \"$1\" \"$out/$2\" && report \"$out/$2\"; }\n"
                       ". \"$log/control\"\n"
                       "exit 0\n";
    while (padding > 0) {
      const size_t line = std::min<size_t>(padding, 100);
      text += "#" + std::string(line - 1, 'x') + "\n";
      padding -= line;
    }
    return text;
  }

  // What the next runs do: shell text.
  void control(const std::string& script) const { write_text(folder_ / "control", script + "\n"); }

  // Puts the fake and a deno into `tools`, with a fresh self-update mark.
  void install(const std::filesystem::path& tools) const {
    std::filesystem::create_directories(tools);
    write_text(tools / "yt-dlp", program());
    write_text(tools / "deno", "#!/bin/sh\nexit 0\n");
    ::chmod((tools / "yt-dlp").c_str(), 0755);
    ::chmod((tools / "deno").c_str(), 0755);
    write_text(tools / "yt-dlp.checked", "");
  }

  // The arguments of each run so far, in order.
  std::vector<std::vector<std::string>> runs() const {
    std::vector<std::vector<std::string>> runs;
    for (int i = 1; std::filesystem::exists(record(i, "args")); ++i) {
      std::vector<std::string> args;
      std::stringstream in(read_text(record(i, "args")));
      for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
      runs.push_back(args);
    }
    return runs;
  }

  // What the run's standard input, output and error were ("/dev/null",
  // "pipe:[…]"), one a line.
  std::string descriptors(int run) const { return read_text(record(run, "fds")); }

 private:
  std::filesystem::path record(int run, const char* kind) const {
    return folder_ / ("run" + std::to_string(run) + "." + kind);
  }

  std::filesystem::path folder_;
};

}  // namespace sonivera::testing
