#include "core/recording_files.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "core/saturate.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace sonivera {
namespace {

// The file name's bytes; empty for a path without one ("", "a/", "..").
std::string_view raw_file_name(const fs::path& path, std::string& storage) {
  storage = path.filename().native();
  if (storage == "." || storage == "..") storage.clear();
  return storage;
}

// Where the extension's dot is: the last dot, unless it starts the name.
std::string_view::size_type extension_dot(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == 0 ? std::string_view::npos : dot;
}

std::optional<std::string> sort_key(const fs::path& path) {
  std::string storage;
  const std::string_view name = raw_file_name(path, storage);
  if (name.empty()) return std::nullopt;
  return to_lower(name);
}

std::string formatted(const char* format, auto... values) {
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, format, values...);
  return std::string(buffer, n > 0 ? std::min(static_cast<size_t>(n), sizeof buffer - 1) : 0);
}

// Whole milliseconds: negative and NaN count as 0, halves round away from 0.
uint64_t milliseconds(double seconds) {
  return saturate_cast<uint64_t>(std::round(std::fmax(seconds, 0.0) * 1000.0));
}

constexpr uint64_t kHourMs = 3'600'000;

}  // namespace

bool has_extension_in(const fs::path& path, std::span<const std::string_view> extensions) {
  std::string storage;
  const std::string_view name = raw_file_name(path, storage);
  const auto dot = extension_dot(name);
  if (dot == std::string_view::npos) return false;
  // Non-ASCII bytes survive the ASCII lower-casing, so an extension that is
  // not valid text can never equal one of the lists.
  const std::string ext = ascii_lower(name.substr(dot + 1));
  return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

bool is_recording_path(const fs::path& path) {
  return has_extension_in(path, kAudioExtensions) || has_extension_in(path, kVideoExtensions);
}

bool is_video_path(const fs::path& path) { return has_extension_in(path, kVideoExtensions); }

bool is_mp3_path(const fs::path& path) {
  static constexpr std::array<std::string_view, 1> kMp3 = {"mp3"};
  return has_extension_in(path, kMp3);
}

bool is_wav_path(const fs::path& path) {
  static constexpr std::array<std::string_view, 1> kWav = {"wav"};
  return has_extension_in(path, kWav);
}

Result<std::vector<fs::path>> list_recording_files(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return Error::os(ec.value());

  struct Entry {
    std::optional<std::string> key;
    fs::path path;
  };
  std::vector<Entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;  // the listing itself broke down; keep what was read
    const fs::path path = it->path();
    std::error_code type_ec;
    if (!fs::is_regular_file(path, type_ec) || !is_recording_path(path)) continue;
    const std::string name = file_name_string(path);
    if (name.starts_with("._")) continue;  // resource forks left beside media files
    entries.push_back({sort_key(path), path});
  }

  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  std::vector<fs::path> out;
  out.reserve(entries.size());
  for (auto& e : entries) out.push_back(std::move(e.path));
  return out;
}

bool file_name_less(const fs::path& a, const fs::path& b) {
  // std::optional orders "none" first and std::string compares as unsigned bytes.
  return sort_key(a) < sort_key(b);
}

std::string file_name_string(const fs::path& path) {
  std::string storage;
  return utf8_lossy(raw_file_name(path, storage));
}

std::string file_stem_string(const fs::path& path) {
  std::string storage;
  const std::string_view name = raw_file_name(path, storage);
  return utf8_lossy(name.substr(0, extension_dot(name)));
}

std::string file_extension_string(const fs::path& path) {
  std::string storage;
  const std::string_view name = raw_file_name(path, storage);
  const auto dot = extension_dot(name);
  return dot == std::string_view::npos ? std::string() : utf8_lossy(name.substr(dot + 1));
}

std::optional<fs::path> recording_path_for_key(const fs::path& folder, std::string_view key) {
  // Only a single, ordinary name may be joined to the folder: no separator,
  // no "." or "..", no NUL that would cut the name short in a system call.
  if (key.empty() || key == "." || key == ".." || key.find('/') != std::string_view::npos ||
      key.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  return folder / fs::path(std::string(key));
}

std::string format_time_ms(double seconds) {
  const uint64_t ms = milliseconds(seconds);
  const uint64_t minutes = ms / 60'000 % 60;
  const uint64_t secs = ms / 1000 % 60;
  const uint64_t millis = ms % 1000;
  if (ms >= kHourMs) {
    return formatted("%" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%03" PRIu64, ms / kHourMs, minutes, secs, millis);
  }
  return formatted("%02" PRIu64 ":%02" PRIu64 ".%03" PRIu64, minutes, secs, millis);
}

std::string format_time(double seconds) {
  const uint64_t ms = milliseconds(seconds);
  const uint64_t minutes = ms / 60'000 % 60;
  const uint64_t secs = ms / 1000 % 60;
  if (ms >= kHourMs) {
    return formatted("%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, ms / kHourMs, minutes, secs);
  }
  return formatted("%" PRIu64 ":%02" PRIu64, minutes, secs);
}

}  // namespace sonivera
