// The on-disk caches of a recording's analysis: one scan cache (".idx") and
// one loudness cache (".loud") per recording in the user's cache folder,
// named by a hash of the recording's path and valid while the path, size
// and modification time stored inside match. Files are written whole under
// a temporary name and renamed; a damaged file is a silent miss.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "audio/audio_source.h"
#include "audio/scan.h"
#include "core/binary_codec.h"
#include "core/error.h"
#include "core/loudness_map.h"
#include "core/path_components.h"

namespace sonivera {

inline constexpr std::string_view kScanCacheExtension = "idx";
inline constexpr std::string_view kScanCacheMagic = "VRBOIDX2";
inline constexpr std::string_view kLoudnessCacheExtension = "loud";
inline constexpr std::string_view kLoudnessCacheMagic = "VRBOLUD1";

// What validates a cache file: the recording's path as the caller passed
// it, its size and its modification time (ns since 1970, 0 before).
struct CacheKey {
  std::filesystem::path path;
  uint64_t size = 0;
  uint128 mtime_ns = 0;
  bool operator==(const CacheKey&) const = default;
};

// Reads the recording's metadata; a missing file is the system's error.
Result<CacheKey> make_cache_key(const std::filesystem::path& recording);

// 64-bit SipHash-1-3 of the path's components, equal for the paths
// same_path (core/path_components.h) finds equal.
uint64_t path_hash(const std::filesystem::path& path);

// "$XDG_CACHE_HOME/sonivera", else "~/.cache/sonivera"; none without either.
std::optional<std::filesystem::path> cache_dir();
// The cache folder joined with 16 hex digits of the path's hash and the
// extension.
std::optional<std::filesystem::path> cache_file_path(const std::filesystem::path& recording,
                                                     std::string_view extension);

// The bytes stored after the key when the file has this magic and key,
// else nothing.
std::optional<std::string> read_cache(const std::filesystem::path& recording, std::string_view extension,
                                      std::string_view magic, const CacheKey& key);
// Writes magic, key and value to the cache name with ".tmp" added, then
// moves it into place.
Status write_cache(const std::filesystem::path& recording, std::string_view extension, std::string_view magic,
                   const CacheKey& key, std::string_view value);

std::string encode_scan(const Scan& scan);
// Nothing when the bytes are not a whole, sane Scan.
std::optional<Scan> decode_scan(std::string_view bytes);
std::string encode_loudness_map(const LoudnessMap& map);
std::optional<LoudnessMap> decode_loudness_map(std::string_view bytes);

// The recording's Scan from its cache, else analysed (analyze_recording)
// and cached with its loudness map, unless the scan ended early on damaged
// data, or failed. Progress is reported only when analysing. A cache that
// cannot be written costs a line on standard error, never the result.
Result<Scan> scan_cached(const std::filesystem::path& recording, const ProgressFn& progress,
                         const CancelCheck& cancel = {});
// The recording's loudness map from its cache, else measured and cached.
Result<LoudnessMap> loudness_cached(const std::filesystem::path& recording, const Scan& scan,
                                    const ProgressFn& progress, const CancelCheck& cancel = {});

}  // namespace sonivera
