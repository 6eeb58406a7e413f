// Media fixtures made at test time with the ffmpeg and lame command lines
// (installed by tools/setup.sh): MP3, FLAC, M4A, Ogg, Matroska and MP4/MOV
// videos from a generated tone. No media files live in the repository.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/wav_fixture.h"

namespace sonivera::testing {

// Runs a program with its arguments (no shell) and throws with its error
// output when it fails, so that a broken fixture fails the test loudly.
inline void run_tool(const std::vector<std::string>& args) {
  char log_name[] = "/tmp/sonivera-tool-XXXXXX";
  int log = ::mkstemp(log_name);
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(log, 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::string err;
  if (!ok) {
    ::lseek(log, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(log, buf, sizeof buf)) > 0) err.append(buf, static_cast<size_t>(n));
  }
  ::close(log);
  ::unlink(log_name);
  if (!ok) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    throw std::runtime_error("fixture command failed: " + line + "\n" + err);
  }
}

// ffmpeg, quiet and overwriting, with `args` between its options and `out`.
inline std::filesystem::path ffmpeg(const std::vector<std::string>& args, const std::filesystem::path& out) {
  std::vector<std::string> all = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(out.string());
  run_tool(all);
  return out;
}

// The lavfi input of a tone: one frequency per channel.
inline std::vector<std::string> tone_input(double seconds, uint32_t rate = 44100, int channels = 2) {
  std::string expr = "0.5*sin(440*2*PI*t)";
  if (channels == 2) expr += "|0.4*sin(887*2*PI*t)";
  return {"-f", "lavfi", "-i",
          "aevalsrc=" + expr + ":s=" + std::to_string(rate) + ":d=" + std::to_string(seconds)};
}

// A tone encoded with `codec_args` (e.g. {"-c:a", "flac"}) into `out`.
inline std::filesystem::path encoded_tone(const std::filesystem::path& out, const std::vector<std::string>& codec_args,
                                          double seconds = 1.5, uint32_t rate = 44100, int channels = 2) {
  auto args = tone_input(seconds, rate, channels);
  args.insert(args.end(), codec_args.begin(), codec_args.end());
  return ffmpeg(args, out);
}

// An MP3 made by the lame command line from a tone WAV; `mode` are lame's own
// options ("-V2" for VBR, "-b128" or "--cbr -b128" for CBR).
inline std::filesystem::path lame_mp3(const std::filesystem::path& out, const std::vector<std::string>& mode,
                                      double seconds = 2.0, uint16_t channels = 2, uint32_t rate = 44100) {
  auto wav = out;
  wav.replace_extension("source.wav");
  tone_wav(wav, seconds, channels, rate);
  std::vector<std::string> args = {"lame", "--quiet"};
  args.insert(args.end(), mode.begin(), mode.end());
  args.push_back(wav.string());
  args.push_back(out.string());
  run_tool(args);
  std::filesystem::remove(wav);
  return out;
}

// A video of `seconds` (a test pattern in MPEG-4 video), with a sound track
// when `with_sound`. `extra` go before the output (e.g. container options).
inline std::filesystem::path video(const std::filesystem::path& out, double seconds, bool with_sound,
                                   const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"-f", "lavfi", "-i",
                                   "testsrc=size=64x48:rate=10:duration=" + std::to_string(seconds)};
  if (with_sound) {
    auto tone = tone_input(seconds);
    args.insert(args.end(), tone.begin(), tone.end());
    args.insert(args.end(), {"-c:a", "aac", "-shortest"});
  }
  args.insert(args.end(), {"-c:v", "mpeg4"});
  args.insert(args.end(), extra.begin(), extra.end());
  return ffmpeg(args, out);
}

}  // namespace sonivera::testing
