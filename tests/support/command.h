// Runs a command-line tool (ffmpeg, lame, sox) for a test fixture or check
// and collects its standard output. Arguments are quoted for the shell.
#pragma once

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace sonivera::testing {

inline std::string shell_quote(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The standard output of the command, or nothing when it failed.
inline std::optional<std::string> run_command(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& a : args) line += shell_quote(a) + " ";
  line += "2>/dev/null";
  FILE* pipe = ::popen(line.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

// Decodes a file to 32-bit float samples with the ffmpeg command line
// (gapless trimming on, as ffmpeg does by default).
inline std::optional<std::vector<float>> ffmpeg_decode_f32(const std::string& path,
                                                           const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args{"ffmpeg", "-nostdin", "-v", "error"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), {"-i", path, "-f", "f32le", "-"});
  auto out = run_command(args);
  if (!out) return std::nullopt;
  std::vector<float> samples(out->size() / sizeof(float));
  std::memcpy(samples.data(), out->data(), samples.size() * sizeof(float));
  return samples;
}

// The frames of `ranges` (each [start, end)) out of interleaved samples,
// joined in order: what a copy of those ranges decodes to.
template <class Ranges>
std::vector<float> kept_samples(const std::vector<float>& all, const Ranges& ranges, size_t channels) {
  std::vector<float> out;
  for (const auto& range : ranges)
    out.insert(out.end(), all.begin() + range.start * channels, all.begin() + range.end * channels);
  return out;
}

}  // namespace sonivera::testing
