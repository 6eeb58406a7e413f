/*
 * Checks how an MP3 file is turned into a list of frame offsets and how audio is then read through
 * that list. Most tests join handmade frames, tags and garbage into a string, write it to a
 * temporary directory and compare the index with offsets added up by hand. Later tests use an
 * index together with its open file to fetch the main data that precedes a frame, and read through
 * a view of part of a file. The last test damages streams and indexes at random and demands that
 * the readers survive. An index is a snapshot: some tests change the file or the index afterwards
 * on purpose.
 */
#include "audio/mp3_index.h"

#include <gtest/gtest.h>

#include <random>

#include "audio/indexed_mp3_source.h"
#include "support/media_fixtures.h"
#include "support/mpeg_frames.h"
#include "support/temp_dir.h"

namespace sonivera {
namespace {

using testing::FrameSpec;
using testing::TempDir;

// The view carries its length, so zero bytes inside the header count. It points into `bytes`,
// which outlives the call.
std::optional<MpegHeader> parse(const std::string& bytes) {
  return parse_mpeg_header({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

TEST(ParseMpegHeader, ReadsLayer3HeadersAndRejectsTheRest) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<MpegHeader> expected;
  };
  using V = MpegVersion;
  // The expected values are frame length, sample rate, kbit/s, samples per frame, channels and
  // version. The strings get an explicit length of 4 because a plain literal would end at its
  // first zero byte. In the third byte the upper half is the bit rate index and the 2 bit is
  // padding: 0x90 gives 417 bytes and 0x92 gives 418. 0xE8 is bit rate index 14 and rate index 2,
  // so 144 * 320000 / 32000 = 1440.
  const Case cases[] = {
      {"mpeg1 128k 44100", std::string("\xFF\xFB\x90\x00", 4), MpegHeader{417, 44100, 128, 1152, 2, V::Mpeg1}},
      {"with padding", std::string("\xFF\xFB\x92\x00", 4), MpegHeader{418, 44100, 128, 1152, 2, V::Mpeg1}},
      {"with CRC, mono", std::string("\xFF\xFA\x90\xC0", 4), MpegHeader{417, 44100, 128, 1152, 1, V::Mpeg1}},
      {"mpeg1 320k 32000", std::string("\xFF\xFB\xE8\x40", 4), MpegHeader{1440, 32000, 320, 1152, 2, V::Mpeg1}},
      {"mpeg2 64k 22050", std::string("\xFF\xF3\x80\x00", 4), MpegHeader{208, 22050, 64, 576, 2, V::Mpeg2}},
      {"mpeg2.5 8k 8000", std::string("\xFF\xE3\x18\x00", 4), MpegHeader{72, 8000, 8, 576, 2, V::Mpeg25}},
      {"no sync", std::string("\xFE\xFB\x90\x00", 4), std::nullopt},
      {"short sync", std::string("\xFF\xDB\x90\x00", 4), std::nullopt},
      {"reserved version", std::string("\xFF\xEB\x90\x00", 4), std::nullopt},
      {"layer II", std::string("\xFF\xFD\x90\x00", 4), std::nullopt},
      {"layer I", std::string("\xFF\xFF\x90\x00", 4), std::nullopt},
      {"free format", std::string("\xFF\xFB\x00\x00", 4), std::nullopt},
      {"bit rate 15", std::string("\xFF\xFB\xF0\x00", 4), std::nullopt},
      {"reserved rate", std::string("\xFF\xFB\x9C\x00", 4), std::nullopt},
      {"three bytes", "\xFF\xFB\x90", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.bytes), c.expected) << c.name;
}

// `offsets` holds the audio frames without a leading tag frame, and `data_end` is the byte after
// the last whole frame, before any tail.
struct IndexCase {
  const char* name;
  std::string bytes;
  std::vector<uint64_t> offsets;
  uint32_t min_kbps, max_kbps, avg_kbps;
  uint64_t data_end;
};

TEST(BuildMp3Index, FindsTheAudioFramesOfSyntheticStreams) {
  const FrameSpec cbr;  // 128 kbit/s, 417 bytes
  FrameSpec padded = cbr;
  padded.padding = true;  // 418 bytes
  FrameSpec k96 = cbr, k160 = cbr;
  k96.kbps = 96;    // 313 bytes
  k160.kbps = 160;  // 522 bytes
  const std::string five = testing::frames(cbr, 5);
  const std::string id3 = testing::id3v2(4096, true);
  // A valid-looking header that is not followed by another frame.
  const std::string fake = std::string("\xFF\xFB\x90\x00", 4) + std::string(50, '\x11');

  // Offsets are sums of lengths. An ID3v2 tag of 4096 bytes has a 10-byte header and a 10-byte
  // footer, so audio starts at 4116. With garbage first it starts at 333 + 54 = 387. With garbage
  // between, the frame at 417 stays, since a header follows it at 834, but the fake one there is
  // dropped and the next frame is at 834 + 54 + 9 = 897. A cut last frame is left out, and
  // `data_end` stays at 2085.
  const IndexCase cases[] = {
      {"plain CBR", five, {0, 417, 834, 1251, 1668}, 128, 128, 128, 2085},
      {"padding", testing::mpeg_frame(cbr) + testing::mpeg_frame(padded) + testing::mpeg_frame(cbr),
       {0, 417, 835}, 128, 128, 128, 1252},
      {"ID3v2 with footer", id3 + five, {4116, 4533, 4950, 5367, 5784}, 128, 128, 128, 6201},
      {"ID3v2 without footer", testing::id3v2(100, false) + five, {110, 527, 944, 1361, 1778}, 128, 128, 128, 2195},
      {"Info frame first", testing::tag_frame(cbr, "Info") + testing::frames(cbr, 3), {417, 834, 1251}, 128, 128, 128,
       1668},
      {"Xing frame first", testing::tag_frame(cbr, "Xing") + testing::frames(cbr, 2), {417, 834}, 128, 128, 128, 1251},
      {"VBRI frame first", testing::tag_frame(cbr, "VBRI") + testing::frames(cbr, 2), {417, 834}, 128, 128, 128, 1251},
      {"garbage first", std::string(333, '\x07') + fake + five,
       {387, 804, 1221, 1638, 2055}, 128, 128, 128, 2472},
      {"garbage between", testing::frames(cbr, 2) + fake + std::string(9, '\xFF') + testing::frames(cbr, 2),
       {0, 417, 897, 1314}, 128, 128, 128, 1731},
      {"truncated last frame", five + testing::mpeg_frame(cbr).substr(0, 200), {0, 417, 834, 1251, 1668}, 128, 128,
       128, 2085},
      {"ID3v1 tail", five + testing::id3v1(), {0, 417, 834, 1251, 1668}, 128, 128, 128, 2085},
      {"APE tail", five + "APETAGEX" + std::string(24, '\0'), {0, 417, 834, 1251, 1668}, 128, 128, 128, 2085},
      {"three bytes after", five + "abc", {0, 417, 834, 1251, 1668}, 128, 128, 128, 2085},
      {"variable bit rate", testing::mpeg_frame(k96) + testing::mpeg_frame(cbr) + testing::mpeg_frame(k160),
       {0, 313, 730}, 96, 160, 128, 1252},
  };
  TempDir dir;
  for (const auto& c : cases) {
    testing::write_text(dir / "a.mp3", c.bytes);
    auto index = build_mp3_index(dir / "a.mp3");
    ASSERT_TRUE(index.ok()) << c.name << ": " << index.error().text();
    EXPECT_EQ(index->offsets, c.offsets) << c.name;
    EXPECT_EQ(index->min_kbps, c.min_kbps) << c.name;
    EXPECT_EQ(index->max_kbps, c.max_kbps) << c.name;
    EXPECT_EQ(index->avg_kbps, c.avg_kbps) << c.name;
    EXPECT_EQ(index->data_end, c.data_end) << c.name;
    EXPECT_EQ(index->samples_per_frame, 1152u) << c.name;
    EXPECT_EQ(index->sample_rate, 44100u) << c.name;
    EXPECT_EQ(index->channels, 2) << c.name;
  }
}

TEST(BuildMp3Index, LocksOnTheFirstFramesVersionAndRate) {
  FrameSpec lsf;
  lsf.version = 2;
  lsf.rate = 22050;
  lsf.kbps = 64;  // 208 bytes
  lsf.mono = true;
  FrameSpec other;  // MPEG-1 44100 between them: skipped byte by byte
  TempDir dir;
  // The first three frames take 3 * 208 = 624 bytes and the two others 2 * 417 = 834, so the
  // stream goes on at 1458. The frame at 416 is the one that drops out.
  testing::write_text(dir / "a.mp3", testing::frames(lsf, 3) + testing::frames(other, 2) + testing::frames(lsf, 2));
  auto index = build_mp3_index(dir / "a.mp3");
  ASSERT_TRUE(index.ok()) << index.error().text();
  // The MPEG-1 frames are not indexed, and the frame before them is not
  // followed by a frame of its own stream.
  EXPECT_EQ(index->offsets, (std::vector<uint64_t>{0, 208, 1458, 1666}));
  EXPECT_EQ(index->samples_per_frame, 576u);
  EXPECT_EQ(index->sample_rate, 22050u);
  EXPECT_EQ(index->channels, 1);
}

// Two messages are told apart: one for data without a usable frame, and one for a stream whose
// single frame is a tag frame and so holds no audio.
TEST(BuildMp3Index, RefusesWhatIsNotAnMp3Stream) {
  TempDir dir;
  FrameSpec cbr;
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  // In the last case the ID3v2 header claims 100000 bytes but just its 10 header bytes are kept.
  // Skipping the tag leads past the end of the file, so the two good frames behind it are not
  // found.
  const Case cases[] = {
      {"empty", "", "no MPEG Layer III frames found"},
      {"text", std::string(5000, 'a'), "no MPEG Layer III frames found"},
      // Layer II: the same frames with the layer bits changed.
      {"layer II", [&] {
         std::string s = testing::frames(cbr, 4);
         // FB to FD turns the layer bits from 01 to 10 and leaves sync, version and CRC bit alone.
         // Frames lie 417 bytes apart, so the loop meets every header.
         for (size_t i = 0; i < s.size(); i += 417) s[i + 1] = '\xFD';
         return s;
       }(),
       "no MPEG Layer III frames found"},
      {"only an Info frame", testing::tag_frame(cbr, "Info") + testing::id3v1(), "no MPEG audio frames found"},
      {"ID3v2 larger than the file", testing::id3v2(100000, false).substr(0, 10) + testing::frames(cbr, 2),
       "no MPEG Layer III frames found"},
  };
  for (const auto& c : cases) {
    testing::write_text(dir / "a.mp3", c.bytes);
    auto index = build_mp3_index(dir / "a.mp3");
    ASSERT_FALSE(index.ok()) << c.name;
    EXPECT_EQ(index.error().text(), c.message) << c.name;
  }
  // The content decides, not the extension: this is a WAV file named .mp3.
  testing::tone_wav(dir / "wave.mp3", 1.0);
  auto wav = build_mp3_index(dir / "wave.mp3");
  ASSERT_FALSE(wav.ok());
  EXPECT_EQ(wav.error().text(), "no MPEG Layer III frames found");

  // A file that cannot be opened gives the system's own error, not a message about frames.
  auto missing = build_mp3_index(dir / "missing.mp3");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

TEST(BuildMp3Index, LameFilesLeaveTheirInfoFrameOut) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> mode;
    bool cbr;
  };
  for (const Case& c : {Case{"cbr.mp3", {"--cbr", "-b", "128"}, true}, Case{"vbr.mp3", {"-V", "2"}, false}}) {
    auto path = testing::lame_mp3(dir / c.name, c.mode, 2.0);
    auto index = build_mp3_index(path);
    ASSERT_TRUE(index.ok()) << index.error().text();
    // LAME writes its Info (CBR) or Xing (VBR) frame first: 417 bytes at 128
    // kbit/s and 44100 Hz, whatever the mode.
    EXPECT_EQ(index->offsets.front(), 417u) << c.name;
    // The frames must account for the file down to its last byte.
    EXPECT_EQ(index->data_end, std::filesystem::file_size(path)) << c.name;
    EXPECT_EQ(index->samples_per_frame, 1152u);
    // 2 s plus LAME's delay of 576 and the decoder's 529 fill 78 frames.
    EXPECT_GE(index->offsets.size(), 78u) << c.name;
    // 88200 + 576 + 529 = 89305 samples are 77.5 frames, so 78 are needed; one more is allowed for
    // the encoder's flush.
    EXPECT_LE(index->offsets.size(), 79u) << c.name;
    if (c.cbr) {
      EXPECT_EQ(index->min_kbps, 128u);
      EXPECT_EQ(index->max_kbps, 128u);
      EXPECT_EQ(index->avg_kbps, 128u);
    } else {
      // A variable rate is recognised by its spread, since the exact rates are the encoder's
      // choice.
      EXPECT_LT(index->min_kbps, index->max_kbps);
    }
  }
}

// Frames of 96 bytes (MPEG-1 mono, 32 kbit/s, 48000 Hz): 75 bytes of main
// data after the 4-byte header and 17 bytes of side information.
struct SmallFrames {
  // Members are destroyed in reverse order, so `file` goes before the directory that holds it.
  TempDir dir;
  Mp3Index index;
  File file;

  // Makes one frame per entry, each with that reservoir pointer and a letter of its own as fill,
  // so bytes read back show which frame they came from. A failed index throws because the fatal
  // gtest assertions cannot be used in a constructor.
  explicit SmallFrames(std::vector<uint32_t> main_data_begins) {
    std::string bytes;
    for (size_t i = 0; i < main_data_begins.size(); ++i) {
      FrameSpec s;
      s.kbps = 32;
      s.rate = 48000;
      s.mono = true;
      s.crc = i == 1;  // one frame with a CRC: 73 bytes of its own
      s.main_data_begin = main_data_begins[i];
      s.fill = static_cast<char>('a' + i);
      bytes += testing::mpeg_frame(s);
    }
    testing::write_text(dir / "a.mp3", bytes);
    auto built = build_mp3_index(dir / "a.mp3");
    if (!built) throw std::runtime_error(built.error().text());
    index = *built;
    file = std::move(*open_file(dir / "a.mp3"));
  }
};

TEST(FrameMainData, ReadsTheReservoirPointerAndOwnLength) {
  SmallFrames f({0, 300, 511, 7});
  ASSERT_EQ(f.index.offsets.size(), 4u);
  // Each pair is the stored pointer and the frame's own main data length. The pointer is reported
  // as written, even where fewer bytes come before it: frame 1 says 300 with 75 available. 511 is
  // the largest value its 9 bits can hold.
  const FrameMainData expected[] = {{0, 75}, {300, 73}, {511, 75}, {7, 75}};
  for (size_t k = 0; k < 4; ++k) {
    auto main = frame_main_data(f.index, f.file, k);
    ASSERT_TRUE(main.ok()) << main.error().text();
    EXPECT_EQ(*main, expected[k]) << k;
  }
  // Four frames have the numbers 0 to 3, so 4 is refused.
  EXPECT_FALSE(frame_main_data(f.index, f.file, 4).ok());
}

// The result has the requested size whatever is available: the newest bytes stand at the end and
// zeros fill the front.
TEST(ReadFrames, GathersTheMainDataBeforeAFrame) {
  SmallFrames f({0, 0, 0, 0, 0});
  // Frame 0: nothing before it.
  auto none = read_frames(f.index, f.file, 0, 511);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, std::vector<uint8_t>(511, 0));
  // Frame 4: 75 + 73 + 75 + 75 = 298 bytes before it.
  auto all = read_frames(f.index, f.file, 4, 511);
  ASSERT_TRUE(all.ok()) << all.error().text();
  // 511 - 298 = 213 zeros come first. Frame 4's own letter, 'e', must not appear.
  std::vector<uint8_t> expected(511 - 298, 0);
  for (auto [fill, n] : {std::pair{'a', 75}, {'b', 73}, {'c', 75}, {'d', 75}}) expected.insert(expected.end(), n, fill);
  EXPECT_EQ(*all, expected);
  // Fewer bytes asked than there are: the last ones.
  auto tail = read_frames(f.index, f.file, 4, 80);
  ASSERT_TRUE(tail.ok());
  // 80 bytes are the whole 75 of frame 3 and the last 5 of frame 2.
  expected.assign(5, 'c');
  expected.insert(expected.end(), 75, 'd');
  EXPECT_EQ(*tail, expected);
}

TEST(ReadFrames, AFrameThatLostItsHeaderIsReported) {
  SmallFrames f({0, 0, 0});
  // The index was built from the good file and is not rebuilt, so the readers have to check the
  // header again at the offset they are given.
  std::string bytes = testing::read_text(f.dir / "a.mp3");
  bytes[96] = 'x';  // frame 1's sync byte
  testing::write_text(f.dir / "a.mp3", bytes);
  // Frame number 3 is one past the last, which asks for the data before the end of the stream. The
  // three frames hold 75 + 73 + 75 = 223 bytes, fewer than 511, so the walk has to reach the
  // damaged one.
  auto read = read_frames(f.index, f.file, 3, 511);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().text(), "bad frame header in index");
  auto main = frame_main_data(f.index, f.file, 1);
  ASSERT_FALSE(main.ok());
  EXPECT_EQ(main.error().text(), "bad frame header in index");
}

TEST(FileRange, ReadsAndSeeksInsideItsView) {
  TempDir dir;
  testing::write_text(dir / "a.bin", "0123456789abcdef");
  // Positions count from the start of the view: 0 is the file's byte 4, and the view ends after 8
  // bytes although the file goes on.
  auto range = FileRange::open(std::move(*open_file(dir / "a.bin")), 4, 8);  // "456789ab"
  ASSERT_TRUE(range.ok());
  EXPECT_EQ(range->len(), 8u);
  std::vector<uint8_t> buf(20);
  auto n = range->read(buf);
  // The buffer is larger than the view, so the read comes back short with 8 bytes, and the next
  // one gives 0 for the end.
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n)), "456789ab");
  EXPECT_EQ(*range->read(buf), 0u);

  // 8 - 3 = 5 is the '9'. Reading two bytes moves to 7, from where -7 is just the start and one
  // more step back is an error.
  EXPECT_EQ(*range->seek(-3, FileRange::From::End), 5u);
  ASSERT_EQ(*range->read(std::span(buf).first(2)), 2u);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 2), "9a");
  EXPECT_EQ(*range->seek(-7, FileRange::From::Current), 0u);
  auto before = range->seek(-1, FileRange::From::Current);
  ASSERT_FALSE(before.ok());
  EXPECT_EQ(before.error().text(), "seek before start");
  EXPECT_EQ(range->pos(), 0u);  // a failed seek leaves the position
  // A position past the end is allowed; reading there gives nothing.
  EXPECT_EQ(*range->seek(100, FileRange::From::Start), 100u);
  EXPECT_EQ(*range->read(buf), 0u);
}

// Checks what must hold for any index, then reads through it.
void exercise(const std::filesystem::path& path, const Mp3Index& index, std::mt19937& rng) {
  const uint64_t size = std::filesystem::file_size(path);
  ASSERT_FALSE(index.offsets.empty());
  for (size_t i = 0; i < index.offsets.size(); ++i) {
    // The four header bytes of an indexed frame must lie before `data_end`.
    ASSERT_LE(index.offsets[i] + 4, index.data_end);
    if (i > 0) {
      ASSERT_LT(index.offsets[i - 1], index.offsets[i]);
    }
  }
  ASSERT_LE(index.data_end, size);
  ASSERT_LE(index.min_kbps, index.avg_kbps);
  ASSERT_LE(index.avg_kbps, index.max_kbps);
  auto file = open_file(path);
  ASSERT_TRUE(file.ok());
  // The range includes one past the last frame, which read_frames accepts and frame_main_data
  // refuses.
  const size_t k = rng() % (index.offsets.size() + 1);
  (void)frame_main_data(index, *file, k);
  auto reservoir = read_frames(index, *file, k, 511);
  if (reservoir.ok()) {
    ASSERT_EQ(reservoir->size(), 511u);
  }
  IndexedMp3Source source(path, std::make_shared<const Mp3Index>(index));
  for (int i = 0; i < 2; ++i) {
    // The target may lie up to 2000 samples past the indexed audio, so a refused seek is a valid
    // outcome.
    if (!source.seek(rng() % (index.offsets.size() * index.samples_per_frame + 2000)).ok()) continue;
    std::vector<float> buffer;
    for (int r = 0; r < 3 && source.read(buffer).ok(); ++r) {
    }
    // A read, even a failed one, must not leave part of a sample frame in the buffer.
    ASSERT_EQ(buffer.size() % index.channels, 0u);
  }
}

// Makes one to eight random edits: single bytes, false headers, cuts and copied pieces. The copies
// can be longer than a 417-byte frame, so whole frames may appear twice. The empty check matters
// because a cut at 0 leaves nothing, and the next position would be a remainder by zero.
std::string mutate(std::string bytes, std::mt19937& rng) {
  const int edits = 1 + static_cast<int>(rng() % 8);
  for (int e = 0; e < edits && !bytes.empty(); ++e) {
    const size_t at = rng() % bytes.size();
    switch (rng() % 6) {
      case 0: bytes[at] = static_cast<char>(rng()); break;
      case 1: bytes[at] = '\xFF'; break;
      case 2: bytes.insert(at, std::string("\xFF\xFB\x90\x00", 4)); break;
      case 3: bytes.resize(at); break;
      case 4: bytes.erase(at, rng() % 64); break;
      default: bytes.insert(at, bytes.substr(rng() % bytes.size(), rng() % 600)); break;
    }
  }
  return bytes;
}

// Mutated streams must give an index or an error, never a crash (run under
// AddressSanitizer); so must a damaged index over a good file.
TEST(BuildMp3Index, SurvivesMutatedStreamsAndIndexes) {
  TempDir dir;
  FrameSpec cbr, crc;
  crc.crc = true;
  crc.main_data_begin = 200;
  // One stream with a footer tag, an Info frame, garbage, plain frames, frames with CRC and
  // reservoir, and an ID3v1 tail, so that edits can hit each of these.
  const std::string synthetic = testing::id3v2(300, true) + testing::tag_frame(cbr, "Info") + std::string(40, '\x07') +
                                testing::frames(cbr, 6) + testing::frames(crc, 4) + testing::id3v1();
  const std::string lame = testing::read_text(testing::lame_mp3(dir / "seed.mp3", {"-V", "2"}, 1.0));
  // The fixed seed makes a failing mutant come back on the next run.
  std::mt19937 rng(20240605);
  const auto path = dir / "m.mp3";
  int indexed = 0;
  for (int i = 0; i < 400; ++i) {
    testing::write_text(path, mutate(i % 2 ? synthetic : lame, rng));
    auto index = build_mp3_index(path);
    if (!index.ok()) continue;
    ++indexed;
    SCOPED_TRACE("mutant " + std::to_string(i));
    exercise(path, *index, rng);
    // A fatal assertion inside exercise leaves only that function, so the loop has to stop by
    // itself.
    if (HasFatalFailure()) return;
  }
  // Guards the test itself: if most mutants were refused, exercise would hardly run.
  EXPECT_GT(indexed, 300);  // most mutants are still MP3 streams

  testing::write_text(path, lame);
  const Mp3Index good = *build_mp3_index(path);
  for (int i = 0; i < 200; ++i) {
    Mp3Index bad = good;
    // Each kind of damage gets 40 of the 200 rounds: a wild offset, a `data_end` up to twice the
    // real one, a frame size that may be zero, a shortened list with the wrong channel count, and
    // offsets out of order. The shortened list keeps at least one entry, so the remainders below
    // stay defined.
    switch (i % 5) {
      case 0: bad.offsets[rng() % bad.offsets.size()] = rng(); break;
      case 1: bad.data_end = rng() % (good.data_end * 2); break;
      case 2: bad.samples_per_frame = rng() % 3 == 0 ? 0 : 576; break;
      case 3: bad.offsets.resize(1 + rng() % bad.offsets.size()); bad.channels = 1; break;
      default: std::shuffle(bad.offsets.begin(), bad.offsets.end(), rng); break;
    }
    auto file = open_file(path);
    (void)frame_main_data(bad, *file, rng() % (bad.offsets.size() + 1));
    (void)read_frames(bad, *file, rng() % (bad.offsets.size() + 1), 511);
    IndexedMp3Source source(path, std::make_shared<const Mp3Index>(bad));
    // Errors are fine here and the results are dropped; the test is that seeking and reading come
    // back at all.
    if (source.seek(rng() % 40000).ok()) {
      std::vector<float> buffer;
      for (int r = 0; r < 4 && source.read(buffer).ok(); ++r) {
      }
    }
  }
}

}  // namespace
}  // namespace sonivera
