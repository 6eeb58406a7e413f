// ffmpeg for the tests of the ffmpeg runner and command lines, in a tools
// folder as the application finds it: Debian's ffmpeg linked in under the
// name "ffmpeg", or a fake script that records its arguments and then does
// what the test says (print, write its partial output, fail, die).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/temp_dir.h"

namespace sonivera::testing {

// `folder`/ffmpeg pointing at the ffmpeg found in PATH.
inline std::filesystem::path link_real_ffmpeg(const std::filesystem::path& folder) {
  std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
  for (std::string dir; std::getline(path, dir, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(dir) / "ffmpeg";
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) {
      const auto link = folder / "ffmpeg";
      std::filesystem::create_symlink(candidate, link);
      return link;
    }
  }
  throw std::runtime_error("no ffmpeg in PATH (tools/setup.sh installs it)");
}

class FakeFfmpeg {
 public:
  // `script` is shell text run after the arguments are recorded; in it
  // "$part" is the last argument (the runner's partial output file) and
  // "$dir" the fake's folder.
  FakeFfmpeg(const std::filesystem::path& folder, const std::string& script) : folder_(folder) {
    write_text(path(), "#!/bin/sh\ndir=$(dirname \"$0\")\nprintf '%s\\0' \"$@\" > \"$dir/args\"\n"
                       "for part; do :; done\n" + script + "\n");
    ::chmod(path().c_str(), 0755);
  }

  std::filesystem::path path() const { return folder_ / "ffmpeg"; }

  // The arguments of the last run.
  std::vector<std::string> args() const {
    std::vector<std::string> args;
    std::stringstream in(read_text(folder_ / "args"));
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    return args;
  }

 private:
  std::filesystem::path folder_;
};

// ffprobe's key=value answer for `entries` (e.g. "format=duration:format_tags=title").
inline std::map<std::string, std::string> probe(const std::filesystem::path& file, const std::string& entries) {
  auto out = run_command({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=noprint_wrappers=1",
                          file.string()});
  if (!out) throw std::runtime_error("ffprobe failed on " + file.string());
  std::map<std::string, std::string> values;
  std::stringstream in(*out);
  for (std::string line; std::getline(in, line);)
    if (auto eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  return values;
}

// The kinds of the file's streams, in order ("video", "audio").
inline std::vector<std::string> stream_types(const std::filesystem::path& file) {
  auto out = run_command({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0",
                          file.string()});
  if (!out) throw std::runtime_error("ffprobe failed on " + file.string());
  std::vector<std::string> types;
  std::stringstream in(*out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) types.push_back(line);
  return types;
}

}  // namespace sonivera::testing
