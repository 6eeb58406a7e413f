/*
 * Keeps the scan and the loudness map of a recording in files, so that a later request need not
 * decode it again. scan_cached and loudness_cached work alike: they take a key from the file's
 * size and time, look for a stored value, and on a miss run the analysis and store its result. A
 * cache file holds a magic, the key and then the value, with no field names, so every encoder and
 * its decoder must go through the same fields in the same order. A file that is absent, outdated
 * or damaged counts as a miss, and a failed write does not fail the request.
 */
#include "audio/analysis_cache.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "audio/analysis.h"
#include "audio/loudness.h"
#include "audio/mp3_index.h"
#include "core/atomic_file.h"
#include "core/path_components.h"
#include "core/siphash.h"
#include "core/text.h"

namespace sonivera {
namespace {

constexpr const char* kNoCacheDir = "no cache dir";
constexpr const char* kInvalidUtf8Path = "path contains invalid UTF-8 characters";
constexpr const char* kScanCacheFailed = "sonivera: could not cache scan for {}: {}";
constexpr const char* kLoudnessCacheFailed = "sonivera: could not cache loudness for {}: {}";

// Fills the two "{}" of a message; the values are not searched again, so
// braces inside a path stay as they are.
std::string format_line(std::string_view pattern, std::string_view a, std::string_view b) {
  // The pattern must hold two pairs of braces, as both positions are used without a check.
  size_t first = pattern.find("{}");
  size_t second = pattern.find("{}", first + 2);
  std::string out(pattern.substr(0, first));
  out += a;
  out += pattern.substr(first + 2, second - first - 2);
  out += b;
  out += pattern.substr(second + 2);
  return out;
}

// read_cache takes these fields back in this order, straight after the magic.
void encode_key(BinaryWriter& w, const CacheKey& key) {
  w.string(key.path.native());
  w.u64(key.size);
  w.u128(key.mtime_ns);
}

void encode_bitrate(BinaryWriter& w, const Bitrate& b) {
  // The alternative's position in the variant is the tag in the file and must match the case
  // numbers in decode_bitrate; reordering the variant would change what stored files mean. 16-bit
  // PCM at 1411 kbps is written as 2, 16, 1411.
  w.u32(static_cast<uint32_t>(b.index()));
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bitrate::Cbr> || std::is_same_v<T, bitrate::Approx>) {
          w.u32(v.kbps);
        } else if constexpr (std::is_same_v<T, bitrate::Vbr>) {
          w.u32(v.min);
          w.u32(v.avg);
          w.u32(v.max);
        } else if constexpr (std::is_same_v<T, bitrate::Pcm>) {
          w.u32(v.bits);
          w.u32(v.kbps);
        }
      },
      b);
}

Bitrate decode_bitrate(BinaryReader& r) {
  switch (r.u32()) {
    case 0: return bitrate::Cbr{r.u32()};
    case 1: {
      bitrate::Vbr v;
      v.min = r.u32();
      v.avg = r.u32();
      v.max = r.u32();
      return v;
    }
    case 2: {
      bitrate::Pcm p;
      p.bits = r.u32();
      p.kbps = r.u32();
      return p;
    }
    case 3: return bitrate::Unknown{};
    case 4: return bitrate::Approx{r.u32()};
    case 5: return bitrate::NoAudio{};
    // The value returned here is a filler: the failed reader makes decode_scan drop the whole
    // scan.
    default: r.fail(); return bitrate::Unknown{};
  }
}

// An optional's flag: 0 absent, 1 present, anything else damage.
bool decode_flag(BinaryReader& r) {
  uint8_t flag = r.u8();
  if (flag > 1) r.fail();
  return flag == 1;
}

void encode_floats(BinaryWriter& w, const std::vector<float>& values) {
  w.u64(values.size());
  for (float v : values) w.f32(v);
}

std::vector<float> decode_floats(BinaryReader& r) {
  // A float takes 4 bytes in the file. The loop also asks the reader's state, so a damaged file
  // ends it at the first failed read.
  uint64_t n = r.length(4);
  std::vector<float> out;
  out.reserve(n);
  for (uint64_t i = 0; i < n && r.ok(); ++i) out.push_back(r.f32());
  return out;
}

void encode_mp3_index(BinaryWriter& w, const Mp3Index& m) {
  w.u64(m.offsets.size());
  for (uint64_t o : m.offsets) w.u64(o);
  w.u32(m.samples_per_frame);
  w.u32(m.sample_rate);
  w.u16(m.channels);
  w.u32(m.min_kbps);
  w.u32(m.max_kbps);
  w.u32(m.avg_kbps);
  w.u64(m.data_end);
}

std::shared_ptr<const Mp3Index> decode_mp3_index(BinaryReader& r) {
  auto m = std::make_shared<Mp3Index>();
  // An offset takes 8 bytes in the file.
  uint64_t n = r.length(8);
  m->offsets.reserve(n);
  for (uint64_t i = 0; i < n && r.ok(); ++i) m->offsets.push_back(r.u64());
  m->samples_per_frame = r.u32();
  m->sample_rate = r.u32();
  m->channels = r.u16();
  m->min_kbps = r.u32();
  m->max_kbps = r.u32();
  m->avg_kbps = r.u32();
  m->data_end = r.u64();
  // The exact-seeking source divides by the frame size, needs a frame and
  // decodes one or two channels at a known rate; any other index would make
  // the recording unplayable for as long as this cache stays.
  if (m->offsets.empty() || (m->samples_per_frame != 576 && m->samples_per_frame != 1152) ||
      (m->channels != 1 && m->channels != 2) || m->sample_rate == 0) {
    r.fail();
  }
  // The index is returned even after a failure; decode_scan checks the reader before it lets the
  // scan out.
  return m;
}

}  // namespace

Result<CacheKey> make_cache_key(const std::filesystem::path& recording) {
  struct stat st;
  // stat follows symbolic links, so size and time are those of the file a link leads to, while the
  // key keeps the path as given.
  if (::stat(recording.c_str(), &st) != 0) return Error::last_os();
  CacheKey key;
  key.path = recording;
  key.size = static_cast<uint64_t>(st.st_size);
  // A time before 1970 has negative seconds, which the unsigned field cannot hold, so the field
  // keeps its initial value.
  if (st.st_mtim.tv_sec >= 0) {
    // Widened before the multiplication, so the product is formed in 128 bits. 1 s and 500,000,000
    // ns give 1,500,000,000.
    key.mtime_ns = static_cast<uint128>(st.st_mtim.tv_sec) * 1'000'000'000u + static_cast<uint128>(st.st_mtim.tv_nsec);
  }
  return key;
}

uint64_t path_hash(const std::filesystem::path& path) {
  // The hash names the cache file, so it must come out the same in every run: the key is constant,
  // and a change to any step here would leave existing files unfound.
  SipHasher13 h(0, 0);
  uint64_t count = 0;
  for_each_path_component(path.native(), [&](std::string_view c) {
    h.write(c);
    count += c.size();
    // Mixes the component lengths in by rotating the count right by two bits after each. "ab/c"
    // and "a/bc" feed the same letters to the hasher, but their counts differ, and so does what is
    // hashed at the end.
    count = (count >> 2) | (count << 62);
    return true;
  });
  h.write_u64(count);
  return h.finish();
}

std::optional<std::filesystem::path> cache_dir() {
  // A relative XDG_CACHE_HOME is invalid and ignored.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
    return std::filesystem::path(xdg) / "sonivera";
  }
  // An empty HOME is passed over, as it would give a path relative to the working directory.
  if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
    return std::filesystem::path(home) / ".cache" / "sonivera";
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> cache_file_path(const std::filesystem::path& recording,
                                                     std::string_view extension) {
  auto dir = cache_dir();
  if (!dir) return std::nullopt;
  // Sixteen hex digits and the closing zero byte. Short values are padded, so a hash of 255 gives
  // 00000000000000ff before the dot and the extension.
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(path_hash(recording)));
  return *dir / (std::string(name) + "." + std::string(extension));
}

std::optional<std::string> read_cache(const std::filesystem::path& recording, std::string_view extension,
                                      std::string_view magic, const CacheKey& key) {
  auto file = cache_file_path(recording, extension);
  if (!file) return std::nullopt;
  auto bytes = read_file(*file);
  if (!bytes) return std::nullopt;
  BinaryReader r(*bytes);
  // The magic is compared before anything else is read, so a file with another one is not parsed
  // under this layout.
  if (r.raw(magic.size()) != magic) return std::nullopt;
  std::string stored_path = r.string();
  uint64_t size = r.u64();
  uint128 mtime_ns = r.u128();
  // The path is compared as well because two paths can share a hash and so a file name. The
  // reader's state comes first: after a failed read the other values mean nothing.
  if (!r.ok() || size != key.size || mtime_ns != key.mtime_ns || !same_path(stored_path, key.path)) return std::nullopt;
  // Cuts off the magic and the key, leaving the value alone for the decoder. With 940 of 1000
  // bytes unread, the first 60 go.
  bytes->erase(0, bytes->size() - r.remaining());
  return std::move(*bytes);
}

Status write_cache(const std::filesystem::path& recording, std::string_view extension, std::string_view magic,
                   const CacheKey& key, std::string_view value) {
  auto file = cache_file_path(recording, extension);
  if (!file) return Error(kNoCacheDir);
  std::error_code ec;
  // A directory that already exists is not an error here.
  std::filesystem::create_directories(file->parent_path(), ec);
  if (ec) return Error::os(ec.value()).context("creating " + path_text(file->parent_path()));
  // A recording with such a path gets no cache file, so each request for it runs the analysis
  // again.
  if (!is_valid_utf8(key.path.native())) return Error(kInvalidUtf8Path);

  BinaryWriter w;
  w.raw(magic);
  encode_key(w, key);
  w.raw(value);
  // A name of this writer's own: the scanner, the export worker and another
  // process may write the same cache at once.
  const std::filesystem::path temp = file->parent_path() / unique_temp_name(file->filename().string());
  return replace_file(*file, temp, w.bytes()).context("writing " + path_text(*file));
}

// Whether the scan ended early is not written, so a decoded scan cannot tell. scan_cached
// therefore keeps such scans out of the cache.
std::string encode_scan(const Scan& scan) {
  BinaryWriter w;
  const SourceInfo& info = scan.info;
  w.string(info.codec);
  w.u32(info.sample_rate);
  w.u16(info.channels);
  w.u64(info.frames);
  w.u64(info.bytes);
  encode_bitrate(w, info.bitrate);
  w.boolean(info.no_sound);
  // This flag tells decode_scan whether an index follows; without it the peaks would be read as
  // one.
  w.boolean(scan.mp3 != nullptr);
  if (scan.mp3) encode_mp3_index(w, *scan.mp3);
  w.u64(scan.peaks.levels.size());
  for (const auto& level : scan.peaks.levels) {
    w.u64(level.size());
    for (const auto& p : level) {
      w.i16(p.min);
      w.i16(p.max);
    }
  }
  w.u64(scan.loudness.hop);
  encode_floats(w, scan.loudness.levels);
  return std::move(w).take();
}

std::optional<Scan> decode_scan(std::string_view bytes) {
  BinaryReader r(bytes);
  Scan scan;
  SourceInfo& info = scan.info;
  info.codec = r.string();
  info.sample_rate = r.u32();
  info.channels = r.u16();
  info.frames = r.u64();
  info.bytes = r.u64();
  info.bitrate = decode_bitrate(r);
  info.no_sound = r.boolean();
  if (decode_flag(r)) scan.mp3 = decode_mp3_index(r);
  // A level takes at least 8 bytes, those of its own count, even when it is empty.
  uint64_t levels = r.length(8);
  scan.peaks.levels.reserve(levels);
  for (uint64_t k = 0; k < levels && r.ok(); ++k) {
    // A pair is two 16-bit values, so 4 bytes.
    uint64_t n = r.length(4);
    PeakLevel level;
    level.reserve(n);
    for (uint64_t i = 0; i < n && r.ok(); ++i) {
      PeakPair p;
      p.min = r.i16();
      p.max = r.i16();
      level.push_back(p);
    }
    scan.peaks.levels.push_back(std::move(level));
  }
  scan.loudness.hop = r.u64();
  scan.loudness.levels = decode_floats(r);
  // A channel count or hop of 0 would divide by zero downstream.
  if (info.channels == 0 || scan.loudness.hop == 0) r.fail();
  // One check covers all the reads above: a failure anywhere, in the helpers too, makes the entry
  // a miss, and the half-filled scan is dropped.
  if (!r.ok()) return std::nullopt;
  return scan;
}

std::string encode_loudness_map(const LoudnessMap& map) {
  BinaryWriter w;
  w.u64(map.hop);
  encode_floats(w, map.block_energy);
  encode_floats(w, map.peak);
  return std::move(w).take();
}

std::optional<LoudnessMap> decode_loudness_map(std::string_view bytes) {
  BinaryReader r(bytes);
  LoudnessMap map;
  map.hop = r.u64();
  map.block_energy = decode_floats(r);
  map.peak = decode_floats(r);
  // A hop of 0 is refused as in decode_scan; the caller then measures again and writes a new file.
  if (map.hop == 0) r.fail();
  if (!r.ok()) return std::nullopt;
  return map;
}

namespace {

// The stored value when the cache holds one for this key.
template <class T, class Decode>
std::optional<T> lookup(const std::filesystem::path& recording, std::string_view extension, std::string_view magic,
                        const CacheKey& key, Decode&& decode) {
  auto bytes = read_cache(recording, extension, magic, key);
  if (!bytes) return std::nullopt;
  // The decoder may still return none for a damaged value, which the callers treat like a missing
  // file.
  return decode(*bytes);
}

// Writes a cache; a failure costs a line on standard error, never the
// result. True when written.
bool store(const std::filesystem::path& recording, std::string_view extension, std::string_view magic,
           const CacheKey& key, std::string_view value, std::string_view failed_line) {
  auto st = write_cache(recording, extension, magic, key, value);
  if (st) return true;
  std::string line = format_line(failed_line, path_text(recording), st.error().text()) + "\n";
  std::fputs(line.c_str(), stderr);
  return false;
}

}  // namespace

Result<Scan> scan_cached(const std::filesystem::path& recording, const ProgressFn& progress,
                         const CancelCheck& cancel) {
  // The key is taken before the decoding. If the recording changes during the pass, the result is
  // stored under the old size and time, and the next lookup misses instead of returning a stale
  // scan.
  auto key = make_cache_key(recording);
  if (!key) return std::move(key).error();
  if (auto scan = lookup<Scan>(recording, kScanCacheExtension, kScanCacheMagic, *key, decode_scan)) return *scan;
  // One pass gives the loudness map too, kept for the measurement that
  // follows a scan. A scan cut short by damaged data is kept only for this
  // call, and has no map. Where the scan's cache cannot be written the
  // other, beside it, is not tried.
  auto analysis = analyze_recording(recording, progress, cancel);
  if (!analysis) return std::move(analysis).error();
  if (!analysis->scan.ended_early &&
      store(recording, kScanCacheExtension, kScanCacheMagic, *key, encode_scan(analysis->scan), kScanCacheFailed) &&
      analysis->loudness) {
    store(recording, kLoudnessCacheExtension, kLoudnessCacheMagic, *key, encode_loudness_map(*analysis->loudness),
          kLoudnessCacheFailed);
  }
  // Moved out last, since the encoding above still reads the scan.
  return std::move(analysis->scan);
}

Result<LoudnessMap> loudness_cached(const std::filesystem::path& recording, const Scan& scan,
                                    const ProgressFn& progress, const CancelCheck& cancel) {
  auto key = make_cache_key(recording);
  if (!key) return std::move(key).error();
  // On a hit neither the scan nor the progress callback is used.
  if (auto map = lookup<LoudnessMap>(recording, kLoudnessCacheExtension, kLoudnessCacheMagic, *key,
                                     decode_loudness_map)) {
    return std::move(*map);
  }
  // Reached when the scan is at hand but its map is not, for example because the map's file was
  // removed or could not be written.
  auto map = analyze_loudness(recording, scan, progress, cancel);
  // An error is returned without being stored, so the next call tries again.
  if (!map) return map;
  // The result of the write is ignored on purpose: the map is returned whether or not it could be
  // kept.
  store(recording, kLoudnessCacheExtension, kLoudnessCacheMagic, *key, encode_loudness_map(*map),
        kLoudnessCacheFailed);
  return map;
}

}  // namespace sonivera
