/*
 * Tests the scan of a recording from the inside out: the chunk loop fed with synthetic samples,
 * the codec description and the silent placeholder computed from plain numbers, and then real
 * files passed through scan_file. The chunk tests replace the decoder by a callback that appends
 * interleaved samples and returns true, false at the end, or an error. The file tests derive the
 * expected frames, peaks, loudness blocks and bit rates from the fixture. The test of declared
 * sizes scans in child processes, so that the memory of each scan can be measured by itself.
 */
#include "audio/scan.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "audio/mp3_index.h"
#include "audio/mp4_boxes.h"
#include "support/media_fixtures.h"
#include "support/mp4_box_builder.h"
#include "support/mpeg_frames.h"
#include "support/temp_dir.h"
#include "support/wav_bytes.h"

namespace sonivera {
namespace {

// Chunks of `frames_per_chunk` stereo frames, `chunks` of them, then either
// the end or an error.
NextChunk chunks_then(int chunks, uint64_t frames_per_chunk, bool then_error) {
  // The lambda captures by copy and is not mutable, so the count sits behind a shared pointer.
  // Copies of the callback then also share one count.
  auto left = std::make_shared<int>(chunks);
  return [=](std::vector<float>& buf) -> Result<bool> {
    if (*left == 0) {
      if (then_error) return Error("damaged packet");
      return false;
    }
    --*left;
    // Samples are appended, two per frame: 1152 frames add 2304 floats.
    buf.insert(buf.end(), frames_per_chunk * 2, 0.25f);
    return true;
  };
}

TEST(ScanChunks, ProgressStartsAtTwoPercentAndRisesInSteps) {
  std::vector<float> reports;
  // Each chunk is a thousandth of the total, so a step of 0.01 takes about ten chunks. From 0.02
  // up to 1.00 that makes some 99 reports, which the bounds of 90 and 100 below enclose.
  auto pass = scan_chunks({2, 44100, 1152 * 1000}, chunks_then(1000, 1152, false),
                          [&](float p) { reports.push_back(p); });
  ASSERT_TRUE(pass.ok());
  EXPECT_EQ(pass->frames, 1152u * 1000);
  ASSERT_GE(reports.size(), 90u);
  EXPECT_LE(reports.size(), 100u);
  EXPECT_NEAR(reports.front(), 0.02, 1e-3);
  // The small allowance covers float rounding in the difference of two fractions.
  for (size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i] - reports[i - 1], 0.01f - 1e-6f);
  EXPECT_LE(reports.back(), 1.0f);
  EXPECT_GE(reports.back(), 0.99f);
}

TEST(ScanChunks, ProgressNeverPassesOneWhenTheTotalIsShortAndIsSilentWithoutATotal) {
  std::vector<float> reports;
  // The 50 chunks deliver 57,600 frames against a declared 1000, so an uncapped fraction would
  // reach 57.6.
  ASSERT_TRUE(scan_chunks({2, 44100, 1000}, chunks_then(50, 1152, false), [&](float p) { reports.push_back(p); }).ok());
  for (float p : reports) EXPECT_LE(p, 1.0f);
  reports.clear();
  // A total of 0 means the length is unknown; there is nothing to divide by, hence no report at
  // all.
  ASSERT_TRUE(scan_chunks({2, 44100, 0}, chunks_then(50, 1152, false), [&](float p) { reports.push_back(p); }).ok());
  EXPECT_TRUE(reports.empty());
}

TEST(ScanChunks, AnErrorAfterSomeFramesOnlyShortensTheScan) {
  auto pass = scan_chunks({2, 44100, 0}, chunks_then(3, 1000, true), nullptr);
  ASSERT_TRUE(pass.ok());
  EXPECT_TRUE(pass->ended_early);
  EXPECT_EQ(pass->frames, 3000u);
  // The finest level holds one pair per 256 frames, rounded up: 3000 / 256 = 11.7 gives 12.
  EXPECT_EQ(pass->peaks.levels[0].size(), 12u);
  // Loudness blocks are 2205 frames long at 44.1 kHz, and 3000 frames fill one and start a second.
  EXPECT_EQ(pass->loudness.levels.size(), 2u);
}

TEST(ScanChunks, AnErrorOfTheSystemFailsTheScanWhereverItComes) {
  // Three calls succeed and the fourth returns the system error. Unlike a damaged packet at the
  // same place, it must not be turned into a shorter scan, because the file itself may be whole.
  auto left = std::make_shared<int>(3);
  auto pass = scan_chunks(
      {2, 44100, 0},
      [=](std::vector<float>& buf) -> Result<bool> {
        if ((*left)-- == 0) return Error::os(EIO);
        buf.insert(buf.end(), 2000, 0.25f);
        return true;
      },
      nullptr);
  ASSERT_FALSE(pass.ok());
  EXPECT_EQ(pass.error().os_code(), EIO);
  // The counterpart to both error cases: the same three chunks followed by a plain end must not be
  // marked as ended early.
  auto whole = scan_chunks({2, 44100, 0}, chunks_then(3, 1000, false), nullptr);
  ASSERT_TRUE(whole.ok());
  EXPECT_FALSE(whole->ended_early);
}

TEST(ScanChunks, AnErrorOnTheFirstChunkFailsTheScan) {
  // With zero chunks the very first call returns the error. No frame has been gathered that a
  // shortened scan could offer, so the decoder's own text comes through.
  auto pass = scan_chunks({2, 44100, 0}, chunks_then(0, 1000, true), nullptr);
  ASSERT_FALSE(pass.ok());
  EXPECT_EQ(pass.error().text(), "damaged packet");
}

TEST(ScanChunks, NoFramesGiveFiveEmptyLevelsAndNoLevels) {
  auto pass = scan_chunks({2, 44100, 0}, chunks_then(0, 0, false), nullptr);
  ASSERT_TRUE(pass.ok());
  EXPECT_EQ(pass->frames, 0u);
  // The level vectors exist even when they are empty, so code that indexes the five levels needs
  // no special case for a file without frames.
  EXPECT_EQ(pass->peaks.levels.size(), 5u);
  for (const auto& level : pass->peaks.levels) EXPECT_TRUE(level.empty());
  EXPECT_TRUE(pass->loudness.levels.empty());
  // The hop follows from the rate alone, 44100 / 20, and is set even though no block was measured.
  EXPECT_EQ(pass->loudness.hop, 2205u);
}

TEST(DescribeCodec, PcmWidthThenEstimateThenUnknown) {
  struct Case {
    std::string name;
    CodecFacts codec;
    uint32_t rate;
    uint16_t channels;
    uint64_t frames, packet_bytes;
    std::string text;
    Bitrate bitrate;
  };
  // PCM rates follow from the format: 44100 × 2 × 16 / 1000 = 1411.2, cut to 1411. Otherwise the
  // packet bytes are spread over the duration: 1,000,000 bytes in 10 s are 800 kbps. Without
  // frames there is no duration to divide by, and 10 bytes over 100 s come to less than 1 kbps, so
  // both of these give Unknown.
  const std::vector<Case> cases = {
      {"16-bit stereo WAV", {"pcm_s16le", 16}, 44100, 2, 44100, 176400, "PCM 16-bit", bitrate::Pcm{16, 1411}},
      {"24-bit mono", {"pcm_s24le", 24}, 48000, 1, 10, 30, "PCM 24-bit", bitrate::Pcm{24, 1152}},
      {"compressed: estimate from the packets", {"flac", 0}, 44100, 2, 441000, 1'000'000, "flac", bitrate::Approx{800}},
      {"no codec name", {"", 0}, 44100, 2, 441000, 1'000'000, "Unknown codec", bitrate::Approx{800}},
      {"no frames decoded", {"aac", 0}, 44100, 2, 0, 5000, "aac", bitrate::Unknown{}},
      {"estimate below 1 kbps", {"aac", 0}, 44100, 2, 44100 * 100, 10, "aac", bitrate::Unknown{}},
  };
  for (const auto& c : cases) {
    auto [text, rate] = describe_codec(nullptr, c.codec, c.rate, c.channels, c.frames, c.packet_bytes);
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(rate, c.bitrate) << c.name;
  }
}

TEST(NoSoundScan, SilencePlaceholderAtFortyEightKilohertz) {
  // 65.00001 s × 48000 is 3,120,000.48, which rounds to the 3,120,000 frames expected below.
  Scan scan = no_sound_scan(65.00001, 1234);
  EXPECT_EQ(scan.info.codec, "No sound");
  EXPECT_EQ(scan.info.sample_rate, 48000u);
  EXPECT_EQ(scan.info.channels, 1);
  EXPECT_EQ(scan.info.frames, 3120000u);
  EXPECT_EQ(scan.info.bytes, 1234u);
  EXPECT_EQ(scan.info.bitrate, Bitrate{bitrate::NoAudio{}});
  EXPECT_TRUE(scan.info.no_sound);
  EXPECT_EQ(scan.mp3, nullptr);
  EXPECT_TRUE(scan.peaks.levels.empty());
  EXPECT_EQ(scan.loudness.hop, 2400u);
  EXPECT_TRUE(scan.loudness.levels.empty());
  // Asking for columns of a peak set that has no levels must still give the requested number, each
  // with its default value.
  EXPECT_EQ(peak_columns(scan.peaks, 0, scan.info.frames, 3), std::vector<ColumnPeak>(3));
}

TEST(NoSoundScan, FrameCountRoundsHalvesAwayAndSaturates) {
  // The product is half a frame and rounds up to 1. Negative and NaN durations give 0, and one too
  // large for 64 bits gives the maximum; converting such doubles directly to an integer would be
  // undefined behaviour.
  EXPECT_EQ(no_sound_scan(0.5 / 48000, 0).info.frames, 1u);
  EXPECT_EQ(no_sound_scan(-3, 0).info.frames, 0u);
  EXPECT_EQ(no_sound_scan(1e300, 0).info.frames, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(no_sound_scan(std::numeric_limits<double>::quiet_NaN(), 0).info.frames, 0u);
}

}  // namespace
}  // namespace sonivera

// Scans of real files, made at test time.
namespace sonivera {
namespace {

using testing::TempDir;

uint64_t size_of(const std::filesystem::path& p) { return std::filesystem::file_size(p); }

// Progress goes to `reports` when one is given and is dropped otherwise, so tests that do not look
// at it can leave it out.
Result<Scan> scan(const std::filesystem::path& p, std::vector<float>* reports = nullptr) {
  return scan_file(p, [&](float f) {
    if (reports) reports->push_back(f);
  });
}

TEST(ScanFile, SixteenBitStereoWav) {
  TempDir dir;
  auto wav = testing::tone_wav(dir / "take.wav", 1.0);  // 44100 frames
  std::vector<float> reports;
  auto s = scan(wav, &reports);
  ASSERT_TRUE(s.ok()) << s.error().text();
  EXPECT_EQ(s->info, (SourceInfo{"PCM 16-bit", 44100, 2, 44100, size_of(wav), bitrate::Pcm{16, 1411}, false}));
  EXPECT_EQ(s->mp3, nullptr);
  std::vector<size_t> sizes;
  for (const auto& level : s->peaks.levels) sizes.push_back(level.size());
  // The finest level has 44100 / 256 = 172.3, so 173 pairs, and each further level merges four
  // into one, rounding up: 173 / 4 gives 44, then 11, 3 and 1.
  EXPECT_EQ(sizes, (std::vector<size_t>{173, 44, 11, 3, 1}));
  EXPECT_EQ(s->loudness.hop, 2205u);
  EXPECT_EQ(s->loudness.levels.size(), 20u);
  // The tone's peak of 0.5 shows in the pairs.
  EXPECT_NEAR(s->peaks.levels[4][0].max, 16384, 2);
  ASSERT_FALSE(reports.empty());
  EXPECT_FLOAT_EQ(reports.front(), 0.02f);
  for (size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i] - reports[i - 1], 0.0099f);
  EXPECT_LE(reports.back(), 1.0f);
}

// Returns the path it wrote, so that a fixture can be created and named in one expression.
std::filesystem::path write_bytes(const std::filesystem::path& p, const std::string& bytes) {
  testing::write_text(p, bytes);
  return p;
}

TEST(ScanFile, ConstantBitRateMp3) {
  TempDir dir;
  auto mp3 = write_bytes(dir / "cbr.MP3", testing::frames({.kbps = 128}, 40));
  auto s = scan(mp3);
  ASSERT_TRUE(s.ok()) << s.error().text();
  ASSERT_NE(s->mp3, nullptr) << "the extension's case does not matter";
  EXPECT_EQ(s->info.codec, "MP3");
  EXPECT_EQ(s->info.bitrate, Bitrate{bitrate::Cbr{128}});
  EXPECT_EQ(s->info.frames, 40u * 1152) << "one frame of output per indexed frame, nothing trimmed";
  EXPECT_EQ(s->info.bytes, size_of(mp3));
}

TEST(ScanFile, VariableBitRateMp3) {
  TempDir dir;
  auto mp3 = write_bytes(dir / "vbr.mp3", testing::frames({.kbps = 96}, 10) + testing::frames({.kbps = 128}, 10) +
                                              testing::frames({.kbps = 160}, 10));
  auto s = scan(mp3);
  ASSERT_TRUE(s.ok()) << s.error().text();
  // The three runs have ten frames each and every frame lasts equally long, so the average is (96
  // + 128 + 160) / 3 = 128.
  EXPECT_EQ(s->info.bitrate, Bitrate{(bitrate::Vbr{96, 128, 160})});
  EXPECT_EQ(s->info.frames, 30u * 1152);
}

TEST(ScanFile, LameVbrFileMatchesItsIndex) {
  TempDir dir;
  auto mp3 = testing::lame_mp3(dir / "lame.mp3", {"-V2"}, 3.0);
  auto s = scan(mp3);
  ASSERT_TRUE(s.ok()) << s.error().text();
  ASSERT_NE(s->mp3, nullptr);
  // Frames are counted from the index, not from what the encoder was given, since an encoder adds
  // padding of its own.
  EXPECT_EQ(s->info.frames, s->mp3->offsets.size() * s->mp3->samples_per_frame);
  // An encoder free to vary its rate may still settle on one. The file would then have no range to
  // report, so the check applies only when the index found one.
  if (s->mp3->min_kbps != s->mp3->max_kbps) {
    EXPECT_EQ(s->info.bitrate, Bitrate{(bitrate::Vbr{s->mp3->min_kbps, s->mp3->avg_kbps, s->mp3->max_kbps})});
  }
}

// The player and the export read an MP3 through its index, where a frame the
// decoder rejects is a frame of silence; the scan must count it too, or every
// split detected after it lands a frame early.
TEST(ScanFile, ADamagedMp3FrameKeepsTheIndexNumbering) {
  TempDir dir;
  auto clean = testing::lame_mp3(dir / "clean.mp3", {"--cbr", "-b", "128"});
  auto index = build_mp3_index(clean);
  ASSERT_TRUE(index.ok()) << index.error().text();
  // Frame 20's first granule claims 511 big values, which the decoder rejects.
  std::string bytes = testing::read_text(clean);
  // The frame header takes 4 bytes. In stereo side information without a checksum, 9 + 3 + 8 + 12
  // bits come before the nine bits of big values, which therefore fill byte 4 and the top bit of
  // byte 5. Setting both bytes to 0xFF gives 511 and leaves the header intact, so the index still
  // finds the frame.
  bytes[index->offsets[20] + 4 + 4] = '\xFF';
  bytes[index->offsets[20] + 4 + 5] = '\xFF';
  auto damaged = write_bytes(dir / "damaged.mp3", bytes);

  auto s = scan(damaged);
  ASSERT_TRUE(s.ok()) << s.error().text();
  ASSERT_NE(s->mp3, nullptr);
  // The expected count comes from the undamaged file's index: losing the rejected frame would make
  // the scan 1152 frames short for MPEG-1.
  EXPECT_EQ(s->info.frames, index->offsets.size() * index->samples_per_frame);
  // Adding hop - 1 before the division rounds up, so a partly filled last block counts as one.
  EXPECT_EQ(s->loudness.levels.size(), (s->info.frames + s->loudness.hop - 1) / s->loudness.hop);
}

TEST(ScanFile, CompressedFormatGetsAnEstimatedBitRate) {
  TempDir dir;
  auto flac = testing::encoded_tone(dir / "take.flac", {"-c:a", "flac"}, 2.0);
  auto s = scan(flac);
  ASSERT_TRUE(s.ok()) << s.error().text();
  EXPECT_EQ(s->info.codec, "flac");
  EXPECT_EQ(s->info.frames, 88200u);
  ASSERT_TRUE(std::holds_alternative<bitrate::Approx>(s->info.bitrate));
  // The size depends on the encoder, so the test sets only a lower bound on the estimate.
  EXPECT_GT(std::get<bitrate::Approx>(s->info.bitrate).kbps, 50u);
}

TEST(ScanFile, VideoWithoutSoundIsThePlaceholderWithoutProgress) {
  TempDir dir;
  auto mp4 = testing::video(dir / "silent.mp4", 2.0, false);
  std::vector<float> reports;
  auto s = scan(mp4, &reports);
  ASSERT_TRUE(s.ok()) << s.error().text();
  auto seconds = silent_video_duration(mp4);
  ASSERT_TRUE(seconds.has_value());
  // The whole scan is compared with a placeholder built from the duration read out of the
  // container, which also covers the empty peaks and the missing index.
  EXPECT_EQ(*s, no_sound_scan(*seconds, size_of(mp4)));
  // Two seconds at 48 kHz are 96,000 frames; the tolerance of 4800 allows a tenth of a second of
  // difference in the container's duration.
  EXPECT_NEAR(static_cast<double>(s->info.frames), 96000, 4800);
  EXPECT_TRUE(reports.empty());
}

// What the scan of a file in a child process printed, the peak resident
// memory it reached (KiB) and its largest single allocation (bytes; none
// without AddressSanitizer, whose allocator reports them).
struct ChildScan {
  std::string output;
  long peak_kib = 0;
  std::optional<uint64_t> largest_allocation;
};

// Runs the probe program with its standard output on a pipe, reads until that closes and only then
// collects the child. In the opposite order, output larger than the pipe's buffer would block the
// child while the parent waited for it. A separate process is needed because peak memory never
// falls again within one process.
ChildScan scan_in_child(const std::filesystem::path& path, const std::filesystem::path& cache) {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  // Between fork and exec the child only redirects its output and sets its cache directory. If
  // exec fails, _exit ends it without running the exit handlers or flushing the buffers copied
  // from the test process.
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    ::execl(SONIVERA_SCAN_PROBE, SONIVERA_SCAN_PROBE, path.c_str(), "--largest-allocation",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  // With the parent's copy of the write end closed, read returns 0 once the child has ended. Left
  // open, it would keep the loop below waiting for ever.
  ChildScan child;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) child.output.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  // wait4 reports the usage of this one child, whereas getrusage for children would give the
  // largest of those collected so far.
  struct rusage usage {};
  int status = 0;
  ::wait4(pid, &status, 0, &usage);
  child.peak_kib = usage.ru_maxrss;
  const std::string marker = "largest allocation ";
  // The last occurrence is taken, as the path or an error text printed earlier could contain the
  // same words. Cutting the output there lets the cases compare it exactly, with or without
  // AddressSanitizer.
  if (auto at = child.output.rfind(marker); at != std::string::npos) {
    child.largest_allocation = std::stoull(child.output.substr(at + marker.size()));
    child.output.erase(at);
  }
  return child;
}

TEST(ScanFile, NothingAFileDeclaresSizesAnAllocationBeyondTheFile) {
  // The decoding library allocated what a chunk or a box declared before it
  // found the file did not hold it: 2 GB for a 472-byte WAV, 128 MB for an
  // 1855-byte M4A.
  TempDir dir;
  using testing::Bytes;
  using testing::riff_file;
  const Bytes fmt = testing::fmt_body(1, 8000, 8);
  Bytes info = {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T'};
  // The inner entry claims almost 2 GiB and holds eight bytes.
  testing::put_le(info, 0x7FFF'FFF0u, 4);
  info.insert(info.end(), 8, 'x');
  // One byte is one frame here, so these 400 bytes are the 400 frames expected of list-after.wav.
  // 0x80 is the midpoint of unsigned 8-bit sound.
  const Bytes data(400, 0x80);
  const auto text = [](const Bytes& b) { return std::string(b.begin(), b.end()); };

  using namespace testing;  // the box builders
  // A sound track of four AAC frames in the mdat after the ftyp; `tables`
  // replaces its sample tables.
  const auto m4a = [](const std::string& tables, const std::string& more_tracks = "") {
    return ftyp() + box("mdat", std::string(24, '\x21')) +
           box("moov", mvhd(0, 1000, 1000) + media_trak("soun", tables) + more_tracks);
  };
  // Four samples of 6 bytes account for the 24 bytes in the mdat. The broken variants below each
  // change one of these numbers or one table, so a refusal can be traced to that change.
  const std::string aac = sound_tables(4, 6, 36);
  const std::string pcm = sound_entry("sowt");
  // ALAC's configuration: frames of 16 M samples, 16-bit stereo at 44.1 kHz.
  const std::string alac = sound_entry("alac", full_box("alac", 0, 0,
                                                        be32(4096 * 4096) + std::string("\0\x10\x28\x0a\x0e\x02", 6) +
                                                            be16(255) + be32(0) + be32(0) + be32(44100)));
  // All sixteen chunks start at the same offset. With the 0x7FFFFFFF frames per chunk claimed
  // below, the tables describe some 34 billion frames.
  std::string sixteen_chunks;
  for (int i = 0; i < 16; ++i) sixteen_chunks += be32(36);

  // A FLAC file whose picture claims 464 MB (its low 24 bits give the bytes
  // the block holds, which old writers cut the length to).
  const std::string flac =
      testing::read_text(testing::encoded_tone(dir / "plain.flac", {"-c:a", "flac"}, 0.2, 8000, 1));
  // The marker and the first block header take 4 bytes each, and the stream information 34.
  const size_t streaminfo_end = 8 + 34;
  size_t audio = 4;
  // Walks the metadata blocks to the first audio frame. Each header has a flag in its top bit for
  // the last block and a 24-bit big-endian length; the first step goes from 4 to 4 + 4 + 34 = 42.
  // The casts to unsigned keep bytes above 127 from turning the length negative.
  for (bool last = false; !last;) {
    last = (flac[audio] & 0x80) != 0;
    audio += 4 + (static_cast<uint8_t>(flac[audio + 1]) << 16 | static_cast<uint8_t>(flac[audio + 2]) << 8 |
                  static_cast<uint8_t>(flac[audio + 3]));
  }
  const std::string png = "\x89PNG" + std::string(12, '\0');
  // The claimed length is 0x1D000010, whose low 24 bits are the 16 bytes of picture data that are
  // really there.
  const std::string picture = be32(3) + be32(9) + "image/png" + be32(0) + be32(1) + be32(1) + be32(24) + be32(0) +
                              be32(0x1D00'0000u | static_cast<uint32_t>(png.size())) + png;
  // 0x86 is block type 6, a picture, with the last-block bit set. Dropping the first byte of the
  // 32-bit size leaves the 24 bits that a block header has room for.
  const std::string picture_head = '\x86' + be32(static_cast<uint32_t>(picture.size())).substr(1);
  std::string pictured = flac.substr(0, streaminfo_end) + picture_head + picture + flac.substr(audio);
  pictured[4] &= 0x7F;  // the stream information is no longer the last block

  // A second of sound beside one 8192×8192 picture: the video's decoder
  // would keep frames of 64 MB.
  const std::string large_video = testing::read_text(testing::ffmpeg(
      {"-f", "lavfi", "-i", "color=c=black:s=8192x8192:r=1:d=1", "-f", "lavfi", "-i", "sine=d=1:r=8000", "-c:v",
       "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest"},
      dir / "large picture.source.mov"));

  // Matroska elements: an id, a length in eight bytes (or the one claimed).
  const auto element = [](const std::string& id, const std::string& body, int64_t claimed = -1) {
    // The leading 0x01 announces an eight-byte length with its value in the other seven, so the
    // top byte of the 64-bit number is dropped.
    return id + '\x01' + be64(static_cast<uint64_t>(claimed < 0 ? body.size() : claimed)).substr(1) + body;
  };
  const std::string ebml_header = element("\x1A\x45\xDF\xA3", element("\x42\x82", "matroska"));
  // A segment of unknown length holding one track and an empty cluster;
  // `claimed` is the length the track's entry claims, as in a file cut short.
  const auto mkv = [&](const std::string& track, int64_t claimed = -1) {
    const std::string entry = element("\xAE", element(std::string("\xD7", 1), "\x01") + track, claimed);
    // The enclosing element claims 64 bytes more than the track entry, so the entry still fits
    // inside its parent and the false length shows only against the end of the file.
    return ebml_header + "\x18\x53\x80\x67" + std::string("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8) +
           element("\x16\x54\xAE\x6B", entry, claimed < 0 ? -1 : claimed + 64) +
           element("\x1F\x43\xB6\x75", element("\xE7", std::string(1, '\0')));
  };
  const std::string flac_track = element("\x86", "A_FLAC") + element(std::string("\x83", 1), "\x02");
  // Cook's codec data: 40 000 sub-packets of 40 000 bytes.
  const std::string cook = element("\x86", "A_REAL/COOK") + element(std::string("\x83", 1), "\x02") +
                           element("\x63\xA2", std::string(24, '\0') + be32(100) + std::string(12, '\0') +
                                                     be16(40000) + be16(40000) + be16(100) + std::string(2, '\0'));

  struct Case {
    const char* name;
    std::string file;
    std::string output;
  };
  const std::string refused = "error: unsupported or corrupt audio file: ";
  // Each case pairs a file with the probe's complete output, so a refusal must also name the right
  // cause. Of the files that are read, 1600 frames are 0.2 s at 8 kHz and 9216 are nine AAC frames
  // of 1024.
  const Case cases[] = {
      {"list-info.wav", text(riff_file({{"fmt ", fmt}, {"LIST", info, 0xFFFF'FFF0u}, {"data", data}})),
       refused + "a chunk before the data runs past the end of the file\n"},
      {"bext.wav", text(riff_file({{"fmt ", fmt}, {"bext", Bytes(700, 'x'), 0x7FFF'FFF0u}, {"data", data}})),
       refused + "a chunk before the data runs past the end of the file\n"},
      // After the data the library would read it too; the file is given
      // to it up to that chunk.
      {"list-after.wav", text(riff_file({{"fmt ", fmt}, {"data", data}, {"LIST", info, 0xFFFF'FFF0u}})),
       "frames 400\n"},
      {"chunk offsets.m4a",
       m4a(stsd(mp4a()) + table("stts", 1, be32(4) + be32(1024)) + table("stsc", 1, be32(1) + be32(4) + be32(1)) +
           full_box("stsz", 0, 0, be32(6) + be32(4)) + table("stco", 0x0B2C'B2C0, be32(36))),
       refused + "the 'stco' box declares more than it holds\n"},
      {"one size for all samples.m4a", m4a(sound_tables(0x0400'0000, 6, 36)),
       refused + "the file declares more samples than it can hold\n"},
      {"decoder configuration.m4a", m4a(sound_tables(4, 6, 36, mp4a(0x0FFF'FFFF))),
       refused + "the 'esds' box declares more than it holds\n"},
      {"subtitle description.m4a",
       m4a(aac, media_trak("sbtl", stsd(be32(0x1000'0000) + "tx3g" + std::string(8, '\0')) + table("stts", 0) +
                                       table("stsc", 0) + full_box("stsz", 0, 0, be32(0) + be32(0)) +
                                       table("stco", 0))),
       refused + "the 'stsd' box declares more than it holds\n"},
      // Sound stored in runs of frames is indexed by pieces of its chunks.
      {"frames per chunk.mov",
       m4a(stsd(pcm) + table("stts", 1, be32(100) + be32(1)) + table("stsc", 1, be32(1) + be32(0x7FFF'FFFF) + be32(1)) +
           full_box("stsz", 0, 0, be32(2) + be32(100)) + table("stco", 16, sixteen_chunks)),
       refused + "the file declares more samples than it can hold\n"},
      {"compressed movie header.mov",
       ftyp() + box("moov", box("cmov", box("dcom", "zlib") + box("cmvd", be32(0x7FFF'0000) + "not deflated"))),
       refused + "the 'cmov' box declares more than it holds\n"},
      {"frame length.m4a", m4a(sound_tables(4, 6, 36, alac)),
       refused + "the file declares more samples than it can hold\n"},
      // Pictures are never shown: the sound is read, the picture skipped.
      {"large picture.mov", large_video, "frames 9216\n"},
      {"picture.flac", pictured, "frames 1600\n"},
      {"codec data.mkv", mkv(flac_track + element("\x63\xA2", "fLaC", 200 << 20), 201 << 20),
       refused + "a Matroska element runs past the end of the file\n"},
      {"real audio.mkv", mkv(cook), refused + "a RealAudio track declares a larger buffer than the file holds\n"},
  };
  // A small valid file shows what the process and its libraries use by themselves; the limit below
  // then applies to what a case adds.
  const auto healthy = testing::tone_wav(dir / "healthy.wav", 0.1);
  const long baseline = scan_in_child(healthy, dir / "cache").peak_kib;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_text(dir / c.name, c.file);
    const ChildScan child = scan_in_child(dir / c.name, dir / "cache");
    EXPECT_EQ(child.output, c.output);
    // Both figures are in KiB, so the limit is 64 MiB.
    EXPECT_LT(child.peak_kib - baseline, 64 * 1024);
    if (child.largest_allocation) {
      EXPECT_LT(*child.largest_allocation, uint64_t{64} << 20);
    }
  }
}

TEST(ScanFile, LeadingId3TagsAreSkippedBeforeTheDecodingLibrary) {
  TempDir dir;
  const auto flac = testing::encoded_tone(dir / "plain.flac", {"-c:a", "flac"}, 0.5);
  std::string tagged = testing::read_text(flac);
  // Two tags, the second with a footer; the library never parses them.
  const std::string tag = std::string("ID3\x04\x00\x00\x00\x00\x00\x05", 10) + "xxxxx";
  // The size field counts neither the 10-byte header nor the footer that flag 0x10 announces. This
  // tag takes 10 + 2 + 10 = 22 bytes and the first 10 + 5 = 15, so the FLAC data starts at byte
  // 37. Overlooking the footer would stop ten bytes early.
  const std::string footed = std::string("ID3\x04\x00\x10\x00\x00\x00\x02", 10) + "yy" + std::string(10, 'z');
  testing::write_text(dir / "tagged.flac", tag + footed + tagged);
  auto plain = scan(flac);
  auto with_tags = scan(dir / "tagged.flac");
  ASSERT_TRUE(plain.ok() && with_tags.ok());
  EXPECT_EQ(with_tags->info.frames, plain->info.frames);
  // Equal peaks show that the same samples were decoded, which an equal frame count alone would
  // not.
  EXPECT_EQ(with_tags->peaks, plain->peaks);
}

TEST(ScanFile, FailuresCarryTheirCause) {
  TempDir dir;
  testing::write_text(dir / "notes.wav", "this is not audio at all");
  // WAV content under an MP3 name: the extension selects the MP3 path, so the error is about
  // missing frames.
  testing::tone_wav(dir / "wave.mp3", 0.2);
  struct Case {
    std::filesystem::path path;
    std::string starts_with;
  };
  for (const auto& c : std::vector<Case>{{dir / "missing.wav", "No such file or directory (os error 2)"},
                                         {dir / "notes.wav", "unsupported or corrupt audio file"},
                                         {dir / "wave.mp3", "no MPEG Layer III frames found"}}) {
    auto s = scan(c.path);
    ASSERT_FALSE(s.ok()) << c.path;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(s.error().text().rfind(c.starts_with, 0), 0u) << s.error().text();
  }
}

}  // namespace
}  // namespace sonivera
