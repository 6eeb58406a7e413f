/*
 * Tests the on-disk cache of scans and loudness maps, from single bytes up to whole media files.
 * The lower half of the chain is driven by hand: a key made from path, size and modification time,
 * a value encoded to bytes, both written with a magic and read back, where a mismatch or damage
 * has to come out as a miss. The later tests call the cached operations on generated recordings
 * and take a progress report as the sign that real work was done. The fixtures point the cache
 * folder into a temporary directory, and a key describes the recording as it is at that moment, so
 * a test that alters the file needs a fresh one.
 */
#include "audio/analysis_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/loudness.h"
#include "audio/mp3_index.h"
#include "support/cache_env.h"
#include "support/failing_disk.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace sonivera {
namespace {

using namespace std::string_literals;
using testing::CacheEnv;
using testing::TempDir;
using testing::write_text;

// Lowest byte first: le(4410, 4) gives 3A 11 00 00, since 4410 is 0x113A. The shift must stay
// below 64 bits, so bytes may be at most 8; a 16-byte number is written as two calls, low half
// first.
std::string le(uint64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return out;
}
// Copies the bit pattern instead of converting the value, so 0.5f (0x3F000000) becomes 00 00 00 3F
// and the expected files can be compared exactly.
std::string f32(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return le(bits, 4);
}

// Sets access and modification time alike, to the nanosecond. The assertion returns from this
// helper only, so the calling test runs on after a failure here.
void set_mtime(const std::filesystem::path& p, int64_t sec, long nsec) {
  struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// A scan without an MP3 index: every kind of field the file holds.
Scan sample_scan() {
  // The first level has two pairs and the other four have one, so the per-level pair counts
  // differ. The mp3 pointer stays null, which covers the absent side of the optional index.
  Scan s;
  s.info = {"PCM 16-bit", 44100, 2, 1000, 4044, bitrate::Pcm{16, 1411}, false};
  s.peaks.levels = {{{-3, 4}, {-32767, 32767}}, {{-32767, 32767}}, {{-32767, 32767}}, {{-32767, 32767}}, {{-32767, 32767}}};
  s.loudness = {2205, {-180.0f, -6.5f}};
  return s;
}

// The order of the members matters: env and recording are built from dir, and as members are
// destroyed in reverse, the environment is released before the directory it points into.
class AnalysisCache : public ::testing::Test {
 protected:
  static constexpr std::string_view kContent = "not really audio, only its metadata matters";
  TempDir dir;
  CacheEnv env{dir / "cache"};
  std::filesystem::path recording = dir / "take.wav";

  void SetUp() override {
    write_text(recording, kContent);
    // A fixed time with an odd nanosecond part makes the stored bytes predictable and shows up any
    // rounding to coarser units.
    set_mtime(recording, 1'700'000'000, 123456789);
  }
  // Reads the file's state anew on each call, so after set_mtime or write_text it returns a
  // different key from the one a cache was written with.
  CacheKey key() { return *make_cache_key(recording); }
};

TEST_F(AnalysisCache, KeyHoldsSizeAndNanosecondModificationTime) {
  auto k = make_cache_key(recording);
  ASSERT_TRUE(k.ok());
  EXPECT_EQ(k->path, recording);
  EXPECT_EQ(k->size, kContent.size());
  // The cast comes before the multiplication because 1'700'000'000 * 1'000'000'000u would
  // otherwise be computed in 32 bits and wrap.
  EXPECT_TRUE(k->mtime_ns == static_cast<uint128>(1'700'000'000) * 1'000'000'000u + 123456789u);
  auto missing = make_cache_key(dir / "missing.wav");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

TEST_F(AnalysisCache, ModificationTimeBefore1970IsStoredAsZeroAndStillWorks) {
  set_mtime(recording, -1000, 0);
  // Negative times are clamped instead of wrapping to a huge unsigned number. Writer and reader
  // both arrive at 0, so the cache still hits.
  EXPECT_TRUE(key().mtime_ns == 0);
  LoudnessMap map{4410, {1}, {1}};
  ASSERT_TRUE(write_cache(recording, "loud", kLoudnessCacheMagic, key(), encode_loudness_map(map)).ok());
  EXPECT_TRUE(read_cache(recording, "loud", kLoudnessCacheMagic, key()).has_value());
}

TEST_F(AnalysisCache, LoudnessCacheFileHoldsExactlyTheSpecifiedBytes) {
  LoudnessMap map{4410, {0.5f, 0.0f}, {1.0f, 0.25f}};
  ASSERT_TRUE(write_cache(recording, "loud", kLoudnessCacheMagic, key(), encode_loudness_map(map)).ok());

  const std::string p = recording.string();
  // Header first: magic, path length and path, size, then the time as 16 bytes whose upper half is
  // zero here. The value follows: the hop and two lists, each led by its own 8-byte count.
  const std::string expected = "VRBOLUD1"s + le(p.size(), 8) + p + le(kContent.size(), 8) +
                               le(1'700'000'000'123'456'789ull, 8) + le(0, 8) + le(4410, 8) + le(2, 8) + f32(0.5f) +
                               f32(0.0f) + le(2, 8) + f32(1.0f) + f32(0.25f);
  auto file = cache_file_path(recording, "loud");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->parent_path(), dir / "cache" / "sonivera");
  // Sixteen characters of name plus the five of ".loud".
  EXPECT_EQ(file->filename().string().size(), 16u + 5u);
  EXPECT_EQ(testing::read_text(*file), expected);
  // Nothing but the cache file itself is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file->parent_path()), {}), 1);

  auto value = read_cache(recording, "loud", kLoudnessCacheMagic, key());
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(decode_loudness_map(*value), map);
}

TEST_F(AnalysisCache, ScanValueHoldsExactlyTheSpecifiedBytes) {
  Scan s = sample_scan();
  s.peaks.levels.resize(1);
  // The codec is a counted string, and the 2 after the sizes tells which kind of bit rate follows,
  // here PCM with its two numbers. The two zero bytes are the no-sound flag and the flag for an
  // absent MP3 index; they need the s suffix, as a plain "\x00" would append nothing. Negative
  // peaks are stored in two's complement, so -3 is FD FF.
  const std::string expected = le(10, 8) + "PCM 16-bit" + le(44100, 4) + le(2, 2) + le(1000, 8) + le(4044, 8) +
                               le(2, 4) + le(16, 4) + le(1411, 4) + "\x00"s + "\x00"s + le(1, 8) + le(2, 8) +
                               le(static_cast<uint16_t>(-3), 2) + le(4, 2) + le(static_cast<uint16_t>(-32767), 2) +
                               le(32767, 2) + le(2205, 8) + le(2, 8) + f32(-180.0f) + f32(-6.5f);
  EXPECT_EQ(encode_scan(s), expected);
}

TEST_F(AnalysisCache, ScanRoundTripsThroughItsCache) {
  const Scan s = sample_scan();
  ASSERT_TRUE(write_cache(recording, "idx", kScanCacheMagic, key(), encode_scan(s)).ok());
  auto value = read_cache(recording, "idx", kScanCacheMagic, key());
  ASSERT_TRUE(value.has_value());
  auto back = decode_scan(*value);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->info, s.info);
  EXPECT_EQ(back->peaks, s.peaks);
  EXPECT_EQ(back->loudness, s.loudness);
  EXPECT_EQ(back->mp3, nullptr);
}

TEST_F(AnalysisCache, ChangedSizeOrModificationTimeMisses) {
  ASSERT_TRUE(write_cache(recording, "idx", kScanCacheMagic, key(), encode_scan(sample_scan())).ok());
  ASSERT_TRUE(read_cache(recording, "idx", kScanCacheMagic, key()).has_value());

  // One nanosecond later than SetUp's time, the smallest change a key can show.
  set_mtime(recording, 1'700'000'000, 123456790);  // touched, same content
  EXPECT_FALSE(read_cache(recording, "idx", kScanCacheMagic, key()).has_value());

  ASSERT_TRUE(write_cache(recording, "idx", kScanCacheMagic, key(), encode_scan(sample_scan())).ok());
  ASSERT_TRUE(read_cache(recording, "idx", kScanCacheMagic, key()).has_value());
  write_text(recording, std::string(kContent) + ", and more");
  // Puts back the time the cache was just written with, so that the size is the only part of the
  // key that differs.
  set_mtime(recording, 1'700'000'000, 123456790);
  EXPECT_FALSE(read_cache(recording, "idx", kScanCacheMagic, key()).has_value());
}

TEST_F(AnalysisCache, AnotherMagicMisses) {
  // The extension is the same, so the read opens this very file and has to turn it down by its
  // first eight bytes.
  ASSERT_TRUE(write_cache(recording, "idx", "VRBOIDX1", key(), encode_scan(sample_scan())).ok());
  EXPECT_FALSE(read_cache(recording, "idx", kScanCacheMagic, key()).has_value());
}

TEST_F(AnalysisCache, EquivalentSpellingsOfAPathShareOneCache) {
  std::filesystem::create_directories(dir / "sub");
  auto file = dir / "sub" / "take.wav";
  write_text(file, "x");
  const std::string base = dir.path().string();
  const std::vector<std::string> spellings = {base + "/sub/take.wav", base + "//sub/./take.wav",
                                              base + "/./sub//take.wav", base + "/sub/././take.wav"};
  auto first = *make_cache_key(spellings[0]);
  ASSERT_TRUE(write_cache(spellings[0], "loud", kLoudnessCacheMagic, first, encode_loudness_map({1, {}, {}})).ok());
  for (const auto& s : spellings) {
    EXPECT_EQ(cache_file_path(s, "loud"), cache_file_path(spellings[0], "loud")) << s;
    // The key is built from the spelling under test, not from the one that was written. A hit
    // therefore needs both the file name and the check of the stored path to see past the
    // spelling.
    EXPECT_TRUE(read_cache(s, "loud", kLoudnessCacheMagic, *make_cache_key(s)).has_value()) << s;
  }
}

TEST(PathIdentity, ComparisonAndHashAgree) {
  struct Case {
    std::string a, b;
    bool same;
  };
  // Doubled slashes, inner "." components and a trailing slash make no difference. A ".." does,
  // because with a symbolic link in the way it may lead elsewhere, and so do a leading "./",
  // letter case and a missing root.
  const std::vector<Case> cases = {
      {"/music/a.mp3", "/music/a.mp3", true},
      {"/music/a.mp3", "/music//a.mp3", true},
      {"/music/a.mp3", "/music/./a.mp3", true},
      {"/music/a.mp3", "/music/a.mp3/", true},
      {"/music/a.mp3", "/Music/a.mp3", false},
      {"/music/a.mp3", "/music/b.mp3", false},
      {"/music/a.mp3", "/music/../music/a.mp3", false},
      {"/music/a.mp3", "music/a.mp3", false},
      {"music/a.mp3", "./music/a.mp3", false},
      {"/music/.a.mp3", "/music/a.mp3", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
    // Equal paths must hash alike or one recording would get two cache files. The reverse isn't
    // demanded in this loop, as different paths may collide.
    if (c.same) {
      EXPECT_EQ(path_hash(c.a), path_hash(c.b)) << c.a << " vs " << c.b;
    }
  }
  EXPECT_NE(path_hash("/music/a.mp3"), path_hash("/Music/a.mp3"));
  // Component boundaries count: "ab/c" and "a/bc" are different files.
  EXPECT_NE(path_hash("/ab/c"), path_hash("/a/bc"));
}

TEST_F(AnalysisCache, ALetterCaseChangeIsAnotherCacheAndMisses) {
  auto upper = dir / "Take.wav";
  EXPECT_NE(cache_file_path(recording, "idx"), cache_file_path(upper, "idx"));
  ASSERT_TRUE(write_cache(recording, "idx", kScanCacheMagic, key(), encode_scan(sample_scan())).ok());
  CacheKey k = key();
  // Only the path is swapped; size and time still match, and Take.wav need not exist, since no key
  // is made from it.
  k.path = upper;
  EXPECT_FALSE(read_cache(upper, "idx", kScanCacheMagic, k).has_value());
}

TEST_F(AnalysisCache, AStoredPathThatDiffersMisses) {
  // Two paths may share a name by a hash collision: the stored path decides.
  ASSERT_TRUE(write_cache(recording, "idx", kScanCacheMagic, key(), encode_scan(sample_scan())).ok());
  CacheKey k = key();
  k.path = dir / "other.wav";
  // Looks in the recording's own cache file with a key whose size and time agree, so the stored
  // path alone causes the miss.
  EXPECT_FALSE(read_cache(recording, "idx", kScanCacheMagic, k).has_value());
}

TEST_F(AnalysisCache, EveryTruncationOfAFileIsASilentMiss) {
  Scan s = sample_scan();
  ASSERT_TRUE(write_cache(recording, "idx", kScanCacheMagic, key(), encode_scan(s)).ok());
  const auto file = *cache_file_path(recording, "idx");
  const std::string whole = testing::read_text(file);
  // Runs from the empty file to one byte short of the whole.
  for (size_t n = 0; n < whole.size(); ++n) {
    write_text(file, whole.substr(0, n));
    auto value = read_cache(recording, "idx", kScanCacheMagic, key());
    // A cut in the header is expected to stop read_cache and a cut in the value to stop
    // decode_scan; the test accepts either, as long as no scan comes out.
    EXPECT_FALSE(value && decode_scan(*value)) << "cut at " << n;
  }
  // The control: the same rewriting with all the bytes still hits, so the misses above come from
  // the cuts and not from replacing the file.
  write_text(file, whole);
  auto value = read_cache(recording, "idx", kScanCacheMagic, key());
  ASSERT_TRUE(value.has_value());
  EXPECT_TRUE(decode_scan(*value).has_value());
}

TEST(CacheDecoding, DamagedValuesAreMisses) {
  const std::string good = encode_scan(sample_scan());
  // Offsets into the encoded sample, following the layout spelled out in
  // ScanValueHoldsExactlyTheSpecifiedBytes: codec_end is 18, bitrate_at 40, no_sound_at 52 and
  // levels_at 54. They hold only for a ten-byte codec name and a PCM bit rate, so a change to
  // sample_scan or the format has to be carried over here.
  const size_t codec_end = 8 + 10;
  const size_t bitrate_at = codec_end + 4 + 2 + 8 + 8;
  const size_t no_sound_at = bitrate_at + 4 + 8;
  const size_t levels_at = no_sound_at + 2;
  // Counted from the end, past two floats, their count and the hop itself: 150 - 24 = 126. This
  // spares adding up the five levels of varying length.
  const size_t hop_at = good.size() - 8 - 8 - 4 * 2;
  struct Case {
    std::string name;
    size_t at;
    std::string bytes;
  };
  // The oversized counts are chosen to overflow: 2^62 times an element size of 4 or 8 bytes wraps
  // to 0 in 64 bits. A decoder has to compare the count with the bytes left before multiplying or
  // reserving memory.
  const std::vector<Case> cases = {
      {"codec that is not UTF-8", 8, "\xff"},
      {"bit rate index 6", bitrate_at, le(6, 4)},
      {"boolean 2", no_sound_at, "\x02"},
      {"optional flag 2", no_sound_at + 1, "\x02"},
      {"level count beyond the file", levels_at, le(1ull << 62, 8)},
      {"pair count beyond the file", levels_at + 8, le(~0ull, 8)},
      {"hop 0", hop_at, le(0, 8)},
      {"no channels", codec_end + 4, le(0, 2)},
  };
  ASSERT_TRUE(decode_scan(good).has_value());
  for (const auto& c : cases) {
    std::string bad = good;
    // Overwrites as many bytes as it inserts, so the length and all later offsets stay put and
    // only the named field is wrong.
    bad.replace(c.at, c.bytes.size(), c.bytes);
    EXPECT_FALSE(decode_scan(bad).has_value()) << c.name;
  }
  EXPECT_FALSE(decode_loudness_map(le(0, 8) + le(0, 8) + le(0, 8)).has_value()) << "loudness hop 0";
  EXPECT_FALSE(decode_loudness_map(le(4410, 8) + le(1ull << 40, 8)).has_value()) << "huge loudness list";
  // Two empty lists are valid once the hop is not zero, which shows that the first case above
  // fails for its hop and not for its counts.
  EXPECT_TRUE(decode_loudness_map(le(4410, 8) + le(0, 8) + le(0, 8)).has_value());
}

// An index the exact-seeking source cannot use would make the recording
// unplayable for as long as the cache stays; it must be a miss instead.
TEST(CacheDecoding, AnUnusableMp3IndexIsAMiss) {
  // Three frames of 417 bytes, the size of an unpadded 128 kbit/s frame at 44100 Hz (144 * 128000
  // / 44100 = 417.9, rounded down), so the third ends at 1251.
  Mp3Index good{{0, 417, 834}, 1152, 44100, 2, 128, 128, 128, 1251};
  struct Case {
    const char* name;
    std::function<void(Mp3Index&)> damage;
  };
  const std::vector<Case> cases = {
      {"no frames", [](Mp3Index& m) { m.offsets.clear(); }},
      {"frame size 1000", [](Mp3Index& m) { m.samples_per_frame = 1000; }},
      {"no channels", [](Mp3Index& m) { m.channels = 0; }},
      {"three channels", [](Mp3Index& m) { m.channels = 3; }},
      {"sample rate 0", [](Mp3Index& m) { m.sample_rate = 0; }},
  };
  Scan scan = sample_scan();
  scan.mp3 = std::make_shared<const Mp3Index>(good);
  ASSERT_TRUE(decode_scan(encode_scan(scan)).has_value());
  for (const auto& c : cases) {
    Mp3Index bad = good;
    c.damage(bad);
    // The scan points to a const index, so each damaged copy needs an object of its own.
    // encode_scan writes it as it stands; the refusal has to come from decode_scan.
    scan.mp3 = std::make_shared<const Mp3Index>(bad);
    EXPECT_FALSE(decode_scan(encode_scan(scan)).has_value()) << c.name;
  }
}

TEST_F(AnalysisCache, AnUnwritableCacheFolderIsAnErrorNotACrash) {
  std::filesystem::create_directories(dir / "cache");
  // A plain file where the folder should be blocks its creation even for root, whom permission
  // bits would not stop.
  write_text(dir / "cache" / "sonivera", "a plain file in the way");
  auto st = write_cache(recording, "idx", kScanCacheMagic, key(), encode_scan(sample_scan()));
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().text().find("(os error"), std::string::npos) << st.error().text();
  EXPECT_FALSE(read_cache(recording, "idx", kScanCacheMagic, key()).has_value());
}

TEST_F(AnalysisCache, APathThatIsNotUnicodeIsNeverWritten) {
  auto odd = dir / "take-\xff.wav";
  write_text(odd, "x");
  // Making the key succeeds, as the system accepts such a name. The refusal comes from the writer,
  // which stores the path as UTF-8 text.
  auto st = write_cache(odd, "idx", kScanCacheMagic, *make_cache_key(odd), encode_scan(sample_scan()));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "path contains invalid UTF-8 characters");
}

TEST(CacheFolder, FromXdgCacheHomeElseHomeElseNone) {
  // Each block below ends its CacheEnv before the next one starts, so the settings never overlap.
  TempDir dir;
  {
    CacheEnv env(dir / "xdg");
    EXPECT_EQ(cache_dir(), dir / "xdg" / "sonivera");
  }
  {
    CacheEnv env(std::nullopt, dir / "home");
    EXPECT_EQ(cache_dir(), dir / "home" / ".cache" / "sonivera");
  }
  {
    // The XDG specification has relative values ignored, so this falls back to the home folder as
    // if the variable were unset.
    CacheEnv env(std::filesystem::path("relative/ignored"), dir / "home");
    EXPECT_EQ(cache_dir(), dir / "home" / ".cache" / "sonivera");
  }
  {
    CacheEnv env(std::nullopt, std::nullopt);
    EXPECT_EQ(cache_dir(), std::nullopt);
    // With no folder to use, writing is an error the caller can report while reading is just a
    // miss. The key is filled in by hand, so /x.wav need not exist.
    auto st = write_cache("/x.wav", "idx", kScanCacheMagic, CacheKey{"/x.wav", 1, 1}, "");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), "no cache dir");
    EXPECT_FALSE(read_cache("/x.wav", "idx", kScanCacheMagic, CacheKey{"/x.wav", 1, 1}).has_value());
  }
}

}  // namespace
}  // namespace sonivera

// The cached operations on real recordings.
namespace sonivera {
namespace {

// Unlike the fixture above, this one makes no recording; each test generates the media it needs.
class CachedAnalysis : public ::testing::Test {
 protected:
  TempDir dir;
  CacheEnv env{dir / "cache"};

  // Scans through the cache; true when the scan reported progress (a miss).
  static bool scanned(const std::filesystem::path& p, Scan* out = nullptr) {
    // Stays false on a hit, but also for a video without sound, so false alone doesn't prove that
    // a cache file was read.
    bool progress = false;
    auto s = scan_cached(p, [&](float) { progress = true; });
    // An EXPECT and not an ASSERT, because the fatal form can't be used in a function that returns
    // a value. On failure, out keeps what it held.
    EXPECT_TRUE(s.ok()) << s.error().text();
    if (out && s.ok()) *out = *s;
    return progress;
  }
};

TEST_F(CachedAnalysis, ScanCacheFileOfAnMp3HoldsMagicKeyAndScan) {
  auto mp3 = testing::lame_mp3(dir / "take.mp3", {"-b128"}, 1.0);
  Scan first;
  ASSERT_TRUE(scanned(mp3, &first));
  ASSERT_NE(first.mp3, nullptr);
  auto key = *make_cache_key(mp3);
  BinaryWriter head;
  // Spelled out instead of using the constant, so a changed magic fails here until the test is
  // updated with it.
  head.raw("VRBOIDX2");
  head.string(mp3.string());
  head.u64(key.size);
  head.u128(key.mtime_ns);
  EXPECT_EQ(testing::read_text(*cache_file_path(mp3, "idx")), head.bytes() + encode_scan(first));

  Scan second;
  EXPECT_FALSE(scanned(mp3, &second)) << "a hit reports no progress";
  EXPECT_EQ(second, first);
  // Compared through the pointers, so the indexes themselves must match, whatever Scan's own
  // equality looks at.
  EXPECT_EQ(*second.mp3, *first.mp3);
}

TEST_F(CachedAnalysis, TouchedRecordingIsScannedAgainOnce) {
  auto wav = testing::tone_wav(dir / "take.wav", 0.5);
  EXPECT_TRUE(scanned(wav));
  EXPECT_FALSE(scanned(wav));
  // An explicit time far from the file's own, so the change doesn't depend on the clock or the
  // file system's resolution.
  set_mtime(wav, 1'800'000'000, 0);
  EXPECT_TRUE(scanned(wav));
  EXPECT_FALSE(scanned(wav));
}

TEST_F(CachedAnalysis, WritingACacheRemovesTheTemporariesOfKilledWriters) {
  auto wav = testing::tone_wav(dir / "take.wav", 0.5);
  const auto cache = *cache_file_path(wav, "idx");
  // Nothing has been cached yet, so the folder has to be made before a leftover can be put in it.
  std::filesystem::create_directories(cache.parent_path());
  // Above the largest pid the system hands out: no such process.
  const auto litter = cache.parent_path() / ("." + cache.filename().string() + ".1073741823-0.tmp");
  testing::write_text(litter, "partial");
  EXPECT_TRUE(scanned(wav));
  EXPECT_FALSE(std::filesystem::exists(litter));
  EXPECT_TRUE(std::filesystem::exists(cache));
}

TEST_F(CachedAnalysis, AReadErrorFailsTheScanWithThePathAndIsNeverCached) {
  // A flaky disk: in a child process, every read of the recording from half
  // of its size on fails with EIO. The scan used to end there as if the
  // recording did, and the short scan stayed cached.
  struct Case {
    const char* name;
    std::function<std::filesystem::path(const std::filesystem::path&)> make;
  };
  const Case cases[] = {
      {"take.wav", [](const auto& p) { return testing::tone_wav(p, 6.0); }},
      {"take.mp3", [](const auto& p) { return testing::lame_mp3(p, {"-b128"}, 6.0); }},
      {"take.flac", [](const auto& p) { return testing::encoded_tone(p, {"-c:a", "flac"}, 6.0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = c.make(dir / c.name);
    const auto half = std::filesystem::file_size(path) / 2;
    auto out = testing::probe_on_failing_disk(path, half);
    ASSERT_TRUE(out.has_value());
    // The whole output is compared, so a scan printed next to the error would fail as well.
    EXPECT_EQ(*out, "error: reading " + path.string() + ": Input/output error (os error 5)\n");
    EXPECT_FALSE(std::filesystem::exists(*cache_file_path(path, "idx")));

    Scan healthy;
    // A miss on the healthy disk confirms that the failed pass left nothing to be found.
    EXPECT_TRUE(scanned(path, &healthy)) << "nothing was cached";
    EXPECT_FALSE(healthy.ended_early);
    // Six seconds at 44100 Hz are 264600 frames. More is accepted because a lossy encoder may pad
    // the ends.
    EXPECT_GE(healthy.info.frames, 6 * 44100u);
  }
}

TEST_F(CachedAnalysis, AnotherSpellingOfThePathHitsTheSameCache) {
  auto wav = testing::tone_wav(dir / "take.wav", 0.5);
  EXPECT_TRUE(scanned(wav));
  EXPECT_FALSE(scanned(dir.path().string() + "/./take.wav"));
  EXPECT_FALSE(scanned(dir.path().string() + "//take.wav"));
}

TEST_F(CachedAnalysis, DamagedOrOlderCacheIsReplacedSilently) {
  auto wav = testing::tone_wav(dir / "take.wav", 0.5);
  ASSERT_TRUE(scanned(wav));
  auto file = *cache_file_path(wav, "idx");
  const std::string whole = testing::read_text(file);
  // One copy is cut in half, the other is complete but carries the earlier magic in its first
  // eight bytes.
  for (const std::string& damaged : {whole.substr(0, whole.size() / 2), "VRBOIDX1" + whole.substr(8)}) {
    write_text(file, damaged);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(scanned(wav));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The recording and its key haven't changed, so the new file must equal the first one byte for
    // byte.
    EXPECT_EQ(testing::read_text(file), whole);
  }
}

TEST_F(CachedAnalysis, UnwritableCacheFolderPrintsTheLineAndStillReturnsTheScan) {
  auto wav = testing::tone_wav(dir / "take.wav", 0.5);
  std::filesystem::create_directories(dir / "cache");
  write_text(dir / "cache" / "sonivera", "a plain file in the way");
  ::testing::internal::CaptureStderr();
  Scan s;
  EXPECT_TRUE(scanned(wav, &s));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(s.info.frames, 22050u);
  const std::string prefix = "sonivera: could not cache scan for " + wav.string() + ": ";
  EXPECT_EQ(err.rfind(prefix, 0), 0u) << err;
  EXPECT_NE(err.find("(os error "), std::string::npos) << err;
  EXPECT_TRUE(err.ends_with("\n"));
  // A miss also tries to keep the loudness map, which the same obstacle blocks, yet the user is to
  // see a single line.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST_F(CachedAnalysis, PathThatIsNotUnicodeIsScannedEveryTimeAndSaysSo) {
  auto wav = testing::tone_wav(dir / "take-\xff.wav", 0.5);
  // The second round shows that the failure isn't remembered: the scan runs and the message
  // appears again.
  for (int i = 0; i < 2; ++i) {
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(scanned(wav));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "sonivera: could not cache scan for " + wav.string() +
                                                           ": path contains invalid UTF-8 characters\n");
  }
}

TEST_F(CachedAnalysis, MissingRecordingIsTheSystemsErrorAndTouchesNoCache) {
  auto s = scan_cached(dir / "gone.wav", nullptr);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(), "No such file or directory (os error 2)");
  auto l = loudness_cached(dir / "gone.wav", Scan{}, nullptr);
  ASSERT_FALSE(l.ok());
  // The error comes before anything creates the cache folder, for both operations.
  EXPECT_FALSE(std::filesystem::exists(dir / "cache"));
}

TEST_F(CachedAnalysis, LoudnessOfDigitalSilenceIsAllZeroAndCached) {
  auto wav = dir / "silence.wav";
  // Two seconds of two channels at 48000 Hz. With a hop of 4800 frames, a tenth of a second, the
  // 96000 frames make the 20 blocks expected below.
  testing::write_wav16(wav, std::vector<int16_t>(48000 * 2 * 2, 0), 2, 48000);
  Scan s;
  scanned(wav, &s);
  bool progress = false;
  auto map = loudness_cached(wav, s, [&](float) { progress = true; });
  ASSERT_TRUE(map.ok()) << map.error().text();
  EXPECT_EQ(map->hop, 4800u);
  EXPECT_EQ(map->block_energy, std::vector<float>(20, 0.0f));
  EXPECT_EQ(map->peak, std::vector<float>(20, 0.0f));
  EXPECT_TRUE(std::filesystem::exists(*cache_file_path(wav, "loud")));

  // Cleared so that only the second call counts; whether the first one measured or hit is not
  // asked here.
  progress = false;
  auto again = loudness_cached(wav, s, [&](float) { progress = true; });
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *map);
  EXPECT_FALSE(progress);
}

TEST_F(CachedAnalysis, LoudnessOfAnMp3GoesThroughItsIndex) {
  auto mp3 = testing::lame_mp3(dir / "take.mp3", {"-b128"}, 2.0);
  Scan s;
  scanned(mp3, &s);
  auto map = loudness_cached(mp3, s, nullptr);
  ASSERT_TRUE(map.ok()) << map.error().text();
  EXPECT_EQ(map->hop, 4410u);
  // Rounds up, so a partial last block counts: 88200 frames give 20 blocks, 88201 give 21.
  EXPECT_EQ(map->block_energy.size(), (s.info.frames + 4409) / 4410);
  // The tone (0.5 and 0.4 peaks) is loud and its true peak is near 0.5.
  EXPECT_GT(map->block_energy[10], 0.01f);
  // Block 10 starts one second in, well away from the encoder's padding at the ends. The tolerance
  // leaves room for lossy coding.
  EXPECT_NEAR(map->peak[10], 0.5f, 0.05f);
}

// The scan and the loudness map come from one pass; the measurement that
// follows a scan then finds its map in the cache.
TEST_F(CachedAnalysis, AScanMissKeepsTheLoudnessMapOfTheSamePass) {
  for (const auto& path : {testing::tone_wav(dir / "take.wav", 2.0), testing::lame_mp3(dir / "take.mp3", {"-V2"})}) {
    SCOPED_TRACE(path.filename().string());
    Scan s;
    ASSERT_TRUE(scanned(path, &s));
    EXPECT_TRUE(std::filesystem::exists(*cache_file_path(path, "loud")));
    bool progress = false;
    auto map = loudness_cached(path, s, [&](float) { progress = true; });
    ASSERT_TRUE(map.ok()) << map.error().text();
    EXPECT_FALSE(progress) << "measured again";
    // Measures directly, without the cache, to show that the map kept by the scan equals one from
    // a pass of its own.
    auto measured = analyze_loudness(path, s, nullptr);
    ASSERT_TRUE(measured.ok());
    EXPECT_EQ(*map, *measured);
  }
}

TEST_F(CachedAnalysis, VideoWithoutSoundHasAnEmptyLoudnessMap) {
  auto mp4 = testing::video(dir / "silent.mp4", 1.0, false);
  Scan s;
  EXPECT_FALSE(scanned(mp4, &s));  // the placeholder reports no progress
  EXPECT_TRUE(s.info.no_sound);
  auto map = loudness_cached(mp4, s, nullptr);
  ASSERT_TRUE(map.ok());
  // The lists are empty but the hop is not zero, which matters because decode_loudness_map refuses
  // a hop of 0.
  EXPECT_EQ(*map, (LoudnessMap{4800, {}, {}}));
}

}  // namespace
}  // namespace sonivera
