/*
 * Exports tracks from small recordings made on the spot and checks the files left on disk. With
 * the Original profile, MP3 frames and PCM WAV data are copied without decoding; other profiles,
 * and a compressed WAV, go through a decoder and encoder. For MP3 the tests follow the chain from
 * frame index to copy plan to Info frame, checking fields byte by byte and then decoding the copy
 * to compare it with the source. The rest covers errors, progress reports and the .part file that
 * a track is written to before it is renamed. The lame and ffmpeg tools must be installed.
 */
#include "audio/track_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "audio/decoder_source.h"
#include "audio/open_source.h"
#include "audio/scan.h"
#include "audio/wav_file.h"
#include "support/command.h"
#include "support/media_fixtures.h"
#include "support/mpeg_frames.h"
#include "support/read_source.h"
#include "support/temp_dir.h"
#include "support/wav_bytes.h"
#include "support/wav_fixture.h"

namespace sonivera {
namespace {

using testing::first_mismatch;
using testing::read_rest;
using testing::TempDir;

using Bytes = std::vector<uint8_t>;

// Throws on failure because gtest's ASSERT macros can't be used in a function that returns a
// value; gtest reports the exception as a failure of the running test.
std::shared_ptr<const Mp3Index> index_of(const std::filesystem::path& path) {
  auto index = build_mp3_index(path);
  if (!index) throw std::runtime_error(index.error().text());
  return std::make_shared<const Mp3Index>(std::move(*index));
}

Bytes read_bytes(const std::filesystem::path& path) {
  const std::string text = testing::read_text(path);
  return Bytes(text.begin(), text.end());
}

void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
  testing::write_text(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Sets nothing but the index, which is enough for the export to treat the recording as MP3 that
// can be copied.
Scan mp3_scan(std::shared_ptr<const Mp3Index> index) {
  Scan scan;
  scan.mp3 = std::move(index);
  return scan;
}

// Stands in for the scan of a PCM WAV. The bit count matters twice: it marks the file as copyable
// and sets the depth of a FLAC export.
Scan pcm_scan(uint32_t bits) {
  Scan scan;
  scan.info.bitrate = bitrate::Pcm{bits, 0};
  return scan;
}

// The range counts sample frames and leaves out end. A start at or past the end is allowed here,
// since several tests need an empty track.
ExportTrack track_at(const std::filesystem::path& path, uint64_t start, uint64_t end) {
  ExportTrack t;
  t.path = path;
  t.title = "Song";
  t.album = "Album";
  t.number = 1;
  t.total = 1;
  t.start = start;
  t.end = end;
  return t;
}

// The span points at the caller's track without copying it. No noise print, level or progress
// callback is passed, so the default profile leads to a plain copy where the recording allows one.
Status export_one(const std::filesystem::path& source, const Scan& scan, const ExportTrack& track,
                  const Profile& profile = Profile::original()) {
  return export_track(source, scan, std::span(&track, 1), profile, nullptr, std::nullopt, nullptr);
}

// A recording whose noise makes LAME's VBR vary its bit rate and lean on the
// bit reservoir.
std::filesystem::path vbr_fixture(const TempDir& dir, double seconds = 6.0) {
  const auto wav = dir / "vbr-source.wav";
  // Each channel has its own tone and its own random generator, so swapped or shifted channels
  // can't compare as equal.
  testing::ffmpeg(
      {"-f", "lavfi", "-i",
       "aevalsrc=0.3*sin(440*2*PI*t)+0.2*(random(0)-0.5)|0.3*sin(660*2*PI*t)+0.2*(random(1)-0.5):s=44100:d=" +
           std::to_string(seconds),
       "-c:a", "pcm_s16le"},
      wav);
  const auto mp3 = dir / "vbr.mp3";
  testing::run_tool({"lame", "--quiet", "-V", "2", wav.string(), mp3.string()});
  return mp3;
}

// Reads n bytes with the highest first. With n above 4 the leading bytes would be shifted out of
// the result.
uint32_t be(const Bytes& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | b[at + i];
  return v;
}

size_t id3_size(const Bytes& b) {
  if (b.size() < 10 || std::memcmp(b.data(), "ID3", 3) != 0) return 0;
  // The size is stored in four bytes of seven bits each and leaves out the ten-byte header. Bytes
  // 0, 0, 2, 1 mean 256 + 1, so the whole tag takes 267 bytes. Without a tag the result is 0,
  // which lets callers use it as the offset of the first frame.
  return 10 + (b[6] << 21 | b[7] << 14 | b[8] << 7 | b[9]);
}

// The number of sample frames in the data chunk of a 16-bit WAV.
std::optional<uint64_t> lame_decoded_frames(const std::filesystem::path& mp3, const TempDir& dir, uint16_t channels) {
  const auto wav = dir / "lame-decoded.wav";
  // LAME's decoder reads the delay and padding fields on its own terms, a second opinion beside
  // ffmpeg. If any step fails the result is nullopt, which never equals the expected count.
  if (!testing::run_command({"lame", "--quiet", "--decode", mp3.string(), wav.string()})) return std::nullopt;
  auto file = open_file(wav);
  if (!file) return std::nullopt;
  auto layout = read_wav_layout(*file);
  if (!layout) return std::nullopt;
  return layout->data_len / (2 * channels);
}

TEST(ExportTrack, ByteCopiedMp3TracksDecodeGaplessToTheSourceFrames) {
  TempDir dir;
  struct Fixture {
    const char* name;
    std::filesystem::path path;
  };
  const Fixture fixtures[] = {
      {"VBR stereo 44.1 kHz", vbr_fixture(dir)},
      {"CBR mono 48 kHz", testing::lame_mp3(dir / "cbr.mp3", {"--cbr", "-b", "64"}, 3.0, 1, 48000)},
      {"MPEG-2 mono 22.05 kHz", testing::lame_mp3(dir / "lsf.mp3", {"-b", "48"}, 3.0, 1, 22050)},
  };
  for (const auto& f : fixtures) {
    SCOPED_TRACE(f.name);
    auto index = index_of(f.path);
    auto source = open_source(f.path, index);
    ASSERT_TRUE(source.ok());
    const auto whole = read_rest(**source);
    const uint64_t spf = index->samples_per_frame, ch = index->channels;
    const uint64_t total = index->offsets.size() * spf;
    // The source is decoded untrimmed, one full frame of samples for each indexed frame, so the
    // frame numbers in the ranges below can be used directly as positions in it.
    ASSERT_EQ(whole.size(), total * ch);

    // The fixture leans on the bit reservoir, which the copy must carry over.
    auto file = open_file(f.path);
    ASSERT_TRUE(file.ok());
    size_t reaching_back = 0;
    for (size_t k = 0; k < index->offsets.size(); ++k)
      reaching_back += frame_main_data(*index, *file, k)->main_data_begin > 0;
    EXPECT_GT(reaching_back, index->offsets.size() / 2);

    struct Range {
      uint64_t start, end;
    };
    // The ranges are multiples of the frame length, which is 1152 or 576 samples depending on the
    // fixture. 529 is the decoder's own delay in samples, so that start is the first one that can
    // be met exactly.
    const Range ranges[] = {
        // Starts in the first three frames, and later ones.
        {0, 10 * spf},
        {100, 20 * spf + 1},
        {529, 7 * spf},
        {spf + 7, 30 * spf + 77},
        {2 * spf + spf - 1, 9 * spf},
        {3 * spf, 40 * spf},
        {4 * spf + 1, 5 * spf},
        // Ends inside, at and beyond the last frame.
        {3 * spf + 500, total - 300},
        {10 * spf + 37, total},
        {25 * spf + 999, total + 5000},
        {total - spf - 10, total + 100},
        {total - 10, total + 2000},
    };
    for (const auto& r : ranges) {
      SCOPED_TRACE(std::to_string(r.start) + ".." + std::to_string(r.end));
      const auto out = dir / "copy.mp3";
      auto st = export_one(f.path, mp3_scan(index), track_at(out, r.start, r.end));
      ASSERT_TRUE(st.ok()) << st.error().text();
      // A start inside the decoder's delay comes out from its end.
      const uint64_t from = std::max<uint64_t>(r.start, 529);
      // An end past the recording is cut to its last sample: the range from total - 10 to total +
      // 2000 must give 10 frames.
      const uint64_t to = std::min(r.end, total);
      auto decoded = testing::ffmpeg_decode_f32(out.string());
      ASSERT_TRUE(decoded);
      ASSERT_EQ(decoded->size(), (to - from) * ch);
      // The copied frames must decode to the very same floats as in the whole file, not merely
      // close ones. That holds only if the decoder's state has settled by the time the track
      // begins.
      EXPECT_EQ(first_mismatch(whole, from * ch, *decoded), -1);
      EXPECT_EQ(lame_decoded_frames(out, dir, static_cast<uint16_t>(ch)), to - from);
    }
  }
}

TEST(PlanMp3Copy, RunsInTwoGranulesAndDeclaresDelayAndPadding) {
  constexpr uint64_t N = 1152;
  struct Case {
    const char* name;
    uint64_t frames, spf, start, end;
    // Going by the values below, a plan holds the first source frame copied, whether a reservoir
    // frame goes before it, the source frame the copy stops before, the number of frames including
    // the reservoir frame, the delay and the padding.
    std::optional<Mp3CopyPlan> plan;
  };
  // Traced for 50N to 60N + 1: copying starts one frame early at 49, with a reservoir frame
  // standing in for 48, and stops before 61, which makes 12 + 1 = 13 frames. The delay is the 2N
  // samples from frame 48 to the start less the decoder's 529. The padding is what remains: 13N -
  // (2N - 529) - (10N + 1) = N + 528. Once the end passes the last frame, padding shrinks and
  // stops at 0.
  const Case cases[] = {
      {"start below the decoder delay", 100, N, 100, 5000, Mp3CopyPlan{0, false, 5, 5, 0, 5 * N - (5000 - 529)}},
      {"start in frame 0", 100, N, 1000, 5000, Mp3CopyPlan{0, false, 5, 5, 471, 5 * N - (471 + 4000)}},
      {"start in frame 1", 100, N, N + 5, 4 * N, Mp3CopyPlan{0, false, 4, 4, N + 5 - 529, 529}},
      {"start in frame 2: one frame earlier, after a reservoir frame", 100, N, 2 * N, 4 * N,
       Mp3CopyPlan{1, true, 4, 4, 2 * N - 529, 529}},
      {"latest start in a frame gives the largest delay", 100, N, 3 * N - 1, 4 * N,
       Mp3CopyPlan{1, true, 4, 4, 3 * N - 530, 529}},
      {"end inside a frame", 100, N, 50 * N, 60 * N + 1, Mp3CopyPlan{49, true, 61, 13, 2 * N - 529, N + 528}},
      {"end at the last frame", 100, N, 50 * N, 100 * N, Mp3CopyPlan{49, true, 100, 52, 2 * N - 529, 529}},
      {"end just beyond the last frame", 100, N, 50 * N, 100 * N + 100,
       Mp3CopyPlan{49, true, 100, 52, 2 * N - 529, 429}},
      {"end far beyond the last frame", 100, N, 50 * N, 100 * N + 7000, Mp3CopyPlan{49, true, 100, 52, 2 * N - 529, 0}},
      {"MPEG-2 runs in two frames", 100, 576, 10 * 576 + 3, 20 * 576,
       Mp3CopyPlan{8, true, 20, 13, 3 * 576 + 3 - 529, 529}},
      {"MPEG-2 start in frame 1", 100, 576, 576 + 3, 20 * 576, Mp3CopyPlan{0, false, 20, 20, 576 + 3 - 529, 529}},
      {"start at the end", 100, N, 100 * N, 100 * N + 5, std::nullopt},
      {"end at the start", 100, N, 5000, 5000, std::nullopt},
      {"end before the start", 100, N, 5000, 4000, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plan_mp3_copy(c.frames, static_cast<uint32_t>(c.spf), c.start, c.end), c.plan);
  }
  // Within a frame of the start the delay stays under the 3000 samples
  // LAME's decoder accepts.
  for (uint64_t start = 2 * N; start < 5 * N; start += 97)
    EXPECT_LE(plan_mp3_copy(100, N, start, 99 * N)->delay, 3000u);
}

TEST(InfoFrameHeader, TakesTheLowestBitRateThatHoldsThePayload) {
  using testing::FrameSpec;
  auto header = [](const FrameSpec& s) {
    const std::string h = testing::mpeg_header(s);
    return Bytes(h.begin(), h.end());
  };
  // MPEG-1 stereo at 44.1 kHz with CRC and padding: 156 bytes need 192,
  // which 64 kbit/s gives (208); 511 bytes need 547, which takes 192 kbit/s.
  const auto h = header({.kbps = 320, .padding = true, .crc = true});
  auto info = info_frame_header(h, kInfoPayload);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->side_info, 32u);
  EXPECT_EQ(info->frame_len, 208u);
  EXPECT_EQ(info->header[0], 0xFF);
  // In this byte a set lowest bit means that no CRC follows the header, so the frame has no two
  // bytes to reserve for one.
  EXPECT_EQ(info->header[1], h[1] | 1);                  // no CRC
  // The mask keeps the sample-rate bits and the lowest bit of the source header, and clears the
  // padding bit along with the old bit rate.
  EXPECT_EQ(info->header[2], (5 << 4) | (h[2] & 0x0D));  // 64 kbit/s, no padding
  EXPECT_EQ(info->header[3], h[3]);
  EXPECT_EQ(info_frame_header(h, 511)->frame_len, 626u);

  EXPECT_EQ(info_frame_header(header({.kbps = 32, .mono = true}), kInfoPayload)->side_info, 17u);
  const auto lsf = header({.version = 2, .kbps = 64, .rate = 22050});
  EXPECT_EQ(info_frame_header(lsf, 255)->frame_len, 313u);  // 96 kbit/s
  // The frame would need 4 + 17 + 511 = 532 bytes, but the highest MPEG-2 rate, 160 kbit/s, gives
  // only 522 at 22.05 kHz.
  auto too_big = info_frame_header(lsf, 511);
  ASSERT_FALSE(too_big.ok());
  EXPECT_EQ(too_big.error().text(), "no MP3 bitrate is large enough");
  auto bad = info_frame_header(Bytes{0xFF, 0xFB, 0xFC, 0x00}, kInfoPayload);  // sample-rate index 3
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "unexpected MP3 header");
}

TEST(Crc16Arc, HasTheCatalogueCheckValue) {
  const std::string check = "123456789";
  const auto* p = reinterpret_cast<const uint8_t*>(check.data());
  EXPECT_EQ(crc16_arc({p, check.size()}), 0xBB3D);
  // Continuing over pieces equals one pass.
  EXPECT_EQ(crc16_arc({p + 4, 5}, crc16_arc({p, 4})), 0xBB3D);
}

// A bit at a time, to check the table-driven CRC against.
uint16_t slow_crc16(const Bytes& b, size_t from, size_t to) {
  uint16_t crc = 0;
  for (size_t i = from; i < to; ++i) {
    crc ^= b[i];
    // Works from the lowest bit up, so the polynomial 0x8005 appears with its bits reversed as
    // 0xA001. The range leaves out to.
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

// A synthetic stream whose frames are told apart by their main-data bytes.
std::filesystem::path synthetic_stream(const TempDir& dir, const std::string& name, int count,
                                       const std::function<testing::FrameSpec(int)>& spec) {
  // The stream opens with a tag frame and closes with an ID3v1 tag. Neither is audio, so the index
  // must list exactly count frames. The tag frame says "Info" even when spec varies the bit rate.
  std::string bytes = testing::tag_frame(spec(0), "Info");
  for (int k = 0; k < count; ++k) bytes += testing::mpeg_frame(spec(k));
  bytes += testing::id3v1();
  const auto path = dir / name;
  testing::write_text(path, bytes);
  return path;
}

TEST(ExportTrack, InfoFrameOfASyntheticCbrStreamHoldsThePlannedFields) {
  TempDir dir;
  constexpr uint64_t N = 1152;
  const auto source = synthetic_stream(dir, "cbr.mp3", 20, [](int k) {
    // Frame k is filled with the byte k + 1, so the fill value tells which source frame a copied
    // byte came from.
    return testing::FrameSpec{.kbps = 128, .crc = true, .fill = static_cast<char>(k + 1)};
  });
  auto index = index_of(source);
  ASSERT_EQ(index->offsets.size(), 20u);
  const auto out = dir / "out.mp3";
  // The start lies in frame 5 and the end in frame 12, so copying begins one frame early at 4 and
  // the reservoir frame takes the place of frame 3.
  const ExportTrack track = track_at(out, 5 * N + 10, 12 * N + 100);
  ASSERT_TRUE(export_one(source, mp3_scan(index), track).ok());
  const Bytes b = read_bytes(out);
  const Bytes src = read_bytes(source);

  // ID3v2 tag, Info frame (64 kbit/s: 208 bytes), reservoir frame (192
  // kbit/s: 626 bytes), then frames 4 to 12 of the source unchanged.
  const auto tag = id3v2_tag(track);
  ASSERT_TRUE(std::equal(tag.begin(), tag.end(), b.begin()));
  const size_t info = tag.size(), L = 208, S = 32, L1 = 626, frame = 417;
  ASSERT_EQ(b.size(), info + L + L1 + 9 * frame);
  EXPECT_TRUE(std::equal(b.begin() + info + L + L1, b.end(), src.begin() + index->offsets[4]));

  EXPECT_EQ(be(b, info, 4), 0xFFFB5000u | (src[index->offsets[0] + 3]));  // no CRC, 64 kbit/s
  EXPECT_TRUE(std::all_of(b.begin() + info + 4, b.begin() + info + 4 + S, [](uint8_t x) { return x == 0; }));
  const size_t x = info + 4 + S;
  EXPECT_EQ(std::string(b.begin() + x, b.begin() + x + 4), "Info");
  // The four low flag bits say that the frame count, byte count, seek table and quality value are
  // all present, which fixes the offsets used below.
  EXPECT_EQ(be(b, x + 4, 4), 0x0Fu);
  // The frame count takes in the reservoir frame and the nine copied ones but not the Info frame,
  // while the byte count includes the Info frame: 208 + 626 + 9 * 417 = 4587.
  const uint32_t frames = 10, bytes = L + L1 + 9 * frame;
  EXPECT_EQ(be(b, x + 8, 4), frames);
  EXPECT_EQ(be(b, x + 12, 4), bytes);
  std::vector<uint64_t> offsets = {0};
  for (uint64_t k = 0; k < 9; ++k) offsets.push_back(L1 + k * frame);
  for (uint64_t i = 0; i < 100; ++i) {
    // Entry i gives the place, in 256ths of the byte count, of the frame reached after i percent
    // of the frames. For i = 50 that is frame 5 at 208 + 626 + 4 * 417 = 2502, and 256 * 2502 /
    // 4587 rounds down to 139.
    const uint64_t j = std::min<uint64_t>(frames - 1, i * frames / 100);
    EXPECT_EQ(b[x + 16 + i], std::min<uint64_t>(255, 256 * (L + offsets[j]) / bytes)) << i;
  }
  EXPECT_EQ(be(b, x + 116, 4), 0u);
  EXPECT_EQ(std::string(b.begin() + x + 120, b.begin() + x + 129), "LAME3.100");
  // Delay: from the reservoir frame (source frame 3) on, 2N + 10 − 529.
  // Padding: 10 frames less the delay and the track's 7N + 90 frames.
  const uint32_t delay = 2 * N + 10 - 529, padding = 10 * N - (delay + 7 * N + 90);
  // Both values take 12 bits and share three bytes, the delay on top. Here they are 1785 and 1581.
  EXPECT_EQ(be(b, x + 141, 3), delay << 12 | padding);
  EXPECT_EQ(be(b, x + 148, 4), bytes);
  // This sum covers everything after the Info frame. The next one covers the Info frame up to the
  // sum's own position, so it must be computed last, once the other fields are in place.
  EXPECT_EQ(be(b, x + 152, 2), slow_crc16(b, info + L, b.size()));
  EXPECT_EQ(be(b, x + 154, 2), slow_crc16(b, info, info + 158 + S));
  EXPECT_TRUE(std::all_of(b.begin() + x + 156, b.begin() + info + L, [](uint8_t v) { return v == 0; }));

  // The reservoir frame: silent side information, then the last 511
  // main-data bytes of frames 0 to 3 (CRC and side information left out).
  const size_t r = info + L;
  EXPECT_EQ(be(b, r, 4), 0xFFFBB000u | (src[index->offsets[0] + 3]));  // 192 kbit/s
  // A source frame loses 4 header bytes, 2 CRC bytes and 32 of side information: 417 - 38 = 379
  // bytes of main data.
  const size_t main = frame - 6 - S;
  Bytes expected_reservoir;
  for (int k = 0; k < 4; ++k) expected_reservoir.insert(expected_reservoir.end(), main, static_cast<uint8_t>(k + 1));
  // Four frames hold 1516 bytes, of which the last 511 stay: 132 bytes of value 3, then 379 of
  // value 4. An MPEG-1 frame can point back no further than 511 bytes, so older data could never
  // be reached.
  expected_reservoir.erase(expected_reservoir.begin(), expected_reservoir.end() - 511);
  EXPECT_TRUE(std::all_of(b.begin() + r + 4, b.begin() + r + L1 - 511, [](uint8_t v) { return v == 0; }));
  EXPECT_TRUE(std::equal(expected_reservoir.begin(), expected_reservoir.end(), b.begin() + r + L1 - 511));
}

TEST(ExportTrack, VariableBitRateSourcesGetAXingFrameAndMpeg2AShorterReservoir) {
  TempDir dir;
  // The bit rate alternates between 128 and 160 while the source's own tag frame says "Info", so
  // "Xing" in the copy has to come from the frames themselves.
  const auto vbr = synthetic_stream(dir, "vbr.mp3", 10, [](int k) {
    return testing::FrameSpec{.kbps = k % 2 ? 160u : 128u, .fill = static_cast<char>(k + 1)};
  });
  ASSERT_TRUE(export_one(vbr, mp3_scan(index_of(vbr)), track_at(dir / "a.mp3", 0, 5000)).ok());
  const Bytes a = read_bytes(dir / "a.mp3");
  const size_t at = id3_size(a) + 4 + 32;
  EXPECT_EQ(std::string(a.begin() + at, a.begin() + at + 4), "Xing");

  // MPEG-2 frames point back at most 255 bytes, which a 96 kbit/s frame
  // holds at 22.05 kHz.
  const auto lsf = synthetic_stream(dir, "lsf.mp3", 10, [](int k) {
    return testing::FrameSpec{.version = 2, .kbps = 64, .rate = 22050, .mono = true, .fill = static_cast<char>(k + 1)};
  });
  // The start lies in frame 5, and MPEG-2 copies begin two frames early at 3. The reservoir
  // therefore has to end with the data of frame 2, whose bytes are 3.
  ASSERT_TRUE(export_one(lsf, mp3_scan(index_of(lsf)), track_at(dir / "b.mp3", 5 * 576, 8 * 576)).ok());
  const Bytes b = read_bytes(dir / "b.mp3");
  const size_t info = id3_size(b);
  // The length is found by passing the copy's own Info header through info_frame_header again,
  // which settles on the same bit rate for the same payload.
  const size_t r = info + info_frame_header(Bytes(b.begin() + info, b.begin() + info + 4), kInfoPayload)->frame_len;
  auto reservoir = parse_mpeg_header(std::span(b).subspan(r, 4));
  ASSERT_TRUE(reservoir);
  EXPECT_EQ(reservoir->kbps, 96u);
  EXPECT_EQ(std::string(b.begin() + info + 4 + 9, b.begin() + info + 4 + 9 + 4), "Info");
  // Frames 1 and 2 hold 208 − 13 bytes of main data each.
  const size_t end = r + reservoir->frame_len;
  EXPECT_TRUE(std::all_of(b.begin() + end - 195, b.begin() + end, [](uint8_t v) { return v == 3; }));
  // Frame 2 supplies 195 of the 255 bytes, which leaves the 60 before them to the end of frame 1.
  EXPECT_TRUE(std::all_of(b.begin() + end - 255, b.begin() + end - 195, [](uint8_t v) { return v == 2; }));
}

TEST(ExportTrack, WavCopyKeepsTheFmtChunkAndTheTracksDataWithPadBytes) {
  TempDir dir;
  using testing::Chunk;
  // 8-bit mono, so that an odd frame count gives an odd data length, and a
  // fmt chunk with one byte of extension, so that it is odd too.
  Bytes fmt = testing::fmt_body(1, 8000, 8);
  fmt.push_back(0x42);
  const Bytes data = testing::pattern(1001);
  const auto source = dir / "rec.WAV";
  // The odd-sized LIST chunk before "fmt " makes the reader step over a pad byte to find the next
  // chunk. Neither LIST nor "cue " may turn up in the copy.
  write_bytes(source, testing::riff_file({Chunk("LIST", testing::pattern(33, 9)), Chunk("fmt ", fmt),
                                          Chunk("data", data), Chunk("cue ", testing::pattern(8))}));
  const Scan scan = pcm_scan(8);
  ASSERT_TRUE(can_copy_original(source, scan));

  const auto out = dir / "t" / "01 - a.wav";
  ASSERT_TRUE(export_one(source, scan, track_at(out, 100, 201)).ok());
  Bytes expected;
  auto put = [&](std::string_view s) { expected.insert(expected.end(), s.begin(), s.end()); };
  auto put32 = [&](uint32_t v) { testing::put_le(expected, v, 4); };
  put("RIFF");
  // The 20 is "WAVE" plus two chunk headers of eight bytes each. Pad bytes count towards the RIFF
  // size but not towards the chunk sizes, which stay at the odd 17 and 101.
  put32(20 + 17 + 1 + 101 + 1);
  put("WAVEfmt ");
  put32(17);
  expected.insert(expected.end(), fmt.begin(), fmt.end());
  expected.push_back(0);
  put("data");
  put32(101);
  // With 8-bit mono a frame is one byte, so frame numbers are also offsets into the data.
  expected.insert(expected.end(), data.begin() + 100, data.begin() + 201);
  expected.push_back(0);
  EXPECT_EQ(read_bytes(out), expected);

  // The end is cut to the data chunk; a start at or past it is empty.
  ASSERT_TRUE(export_one(source, scan, track_at(out, 990, 5000)).ok());
  EXPECT_EQ(read_bytes(out).size(), 12 + 8 + 18 + 8 + 11 + 1);
  auto st = export_one(source, scan, track_at(out, 1001, 5000));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "writing " + path_text(out) + ": empty track");
}

TEST(ExportTrack, WavCopyOver4GBFailsBeforeCopying) {
  TempDir dir;
  using testing::Chunk;
  const auto source = dir / "huge.wav";
  // The data length alone still fits in 32 bits, but the RIFF size adds the chunk headers and the
  // fmt body to it and no longer does.
  write_bytes(source,
              testing::riff_file({Chunk("fmt ", testing::fmt_body(1, 8000, 8)), Chunk("data", {}, 0xFFFFFFF5u)}));
  // A sparse file: the data chunk's bytes exist without taking disk space.
  std::filesystem::resize_file(source, 44 + uint64_t{0xFFFFFFF5u});
  const auto out = dir / "t.wav";
  // The huge end is first cut to the data chunk, so the refusal rests on the recording's real size
  // and not on the number asked for.
  auto st = export_one(source, pcm_scan(8), track_at(out, 0, UINT64_MAX));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "writing " + path_text(out) + ": track is larger than 4 GB, which WAV can't hold");
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_FALSE(std::filesystem::exists(dir / "t.part"));
}

TEST(ExportTrack, CompressedWavIsDecodedInsteadOfCut) {
  TempDir dir;
  const auto source = testing::encoded_tone(dir / "adpcm.wav", {"-c:a", "adpcm_ima_wav"}, 2.0);
  auto decoded = DecoderSource::open(source);
  ASSERT_TRUE(decoded.ok());
  EXPECT_FALSE(can_copy_original(source, Scan{}));

  const auto out = dir / "t.wav";
  // Compressed blocks can't be cut at any given sample, so here the Original profile gives a
  // 16-bit PCM WAV of the decoded range.
  ASSERT_TRUE(export_one(source, Scan{}, track_at(out, 3000, 40000)).ok());
  ASSERT_TRUE(decoded->seek(3000).ok());
  Bytes expected;
  pcm16_bytes(read_rest(*decoded, 37000), expected);
  const Bytes b = read_bytes(out);
  ASSERT_EQ(b.size(), 44 + expected.size());
  EXPECT_EQ(b[20], 1);   // PCM
  EXPECT_EQ(b[34], 16);  // bits
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), b.begin() + 44));
}

TEST(CanCopyOriginal, NeedsAnMp3IndexOrAPcmWav) {
  const Scan mp3 = mp3_scan(std::make_shared<const Mp3Index>());
  Scan adpcm;
  adpcm.info.bitrate = bitrate::Approx{256};
  struct Case {
    const char* path;
    Scan scan;
    bool copyable;
  };
  // An MP3 index is enough whatever the extension says. PCM also needs a .wav extension, in upper
  // or lower case; the bare name "wav" has none.
  const Case cases[] = {
      {"a.mp3", mp3, true},    {"a.flac", mp3, true},    {"a.wav", pcm_scan(16), true}, {"a.WaV", pcm_scan(24), true},
      {"a.wav", adpcm, false}, {"a.mp3", Scan{}, false}, {"wav", pcm_scan(16), false},  {"a.flac", pcm_scan(16), false},
  };
  for (const auto& c : cases) EXPECT_EQ(can_copy_original(c.path, c.scan), c.copyable) << c.path;
}

TEST(ExportTrack, ReencodesWithTheRecordingsBitDepth) {
  TempDir dir;
  // 24-bit samples survive a 24-bit FLAC exactly.
  const auto source = testing::encoded_tone(dir / "deep.wav", {"-c:a", "pcm_s24le"}, 1.0);
  auto decoded = DecoderSource::open(source);
  ASSERT_TRUE(decoded.ok());
  ASSERT_TRUE(decoded->seek(1000).ok());
  // A float has 24 bits of precision, so 24-bit samples pass through it unchanged and an exact
  // comparison is fair.
  const auto expected = read_rest(*decoded, 20000);
  const auto out = dir / "t.flac";
  ASSERT_TRUE(export_one(source, pcm_scan(24), track_at(out, 1000, 21000), Profile::flac()).ok());
  const auto got = testing::ffmpeg_decode_f32(out.string());
  ASSERT_TRUE(got);
  EXPECT_EQ(first_mismatch(expected, 0, *got), -1);
  EXPECT_EQ(got->size(), expected.size());
}

TEST(ExportTrack, ReportsEachTrackAndReplacesExistingFiles) {
  TempDir dir;
  const auto source = testing::tone_wav(dir / "rec.wav", 1.0, 2, 8000);
  const auto folder = dir / "rec" / "deeper";
  std::vector<ExportTrack> tracks = {track_at(folder / "1.wav", 0, 100), track_at(folder / "2.wav", 100, 300),
                                     track_at(folder / "3.wav", 300, 1000)};
  std::filesystem::create_directories(folder);
  testing::write_text(folder / "2.wav", "old");
  std::vector<uint64_t> done;
  auto st = export_track(source, pcm_scan(16), tracks, Profile::original(), nullptr, std::nullopt,
                         [&](uint64_t n) { done.push_back(n); });
  ASSERT_TRUE(st.ok()) << st.error().text();
  // The callback gets the number of tracks finished so far, counting from 1, not an index.
  EXPECT_EQ(done, (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(std::filesystem::file_size(folder / "2.wav"), 44u + 200 * 4);
  // Exactly three entries means that no .part file was left beside the finished tracks.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 3);
}

TEST(ExportTrack, AFailedTrackLeavesNoPartFileAndKeepsWhatWasThere) {
  TempDir dir;
  const auto source = testing::tone_wav(dir / "rec.wav", 1.0, 2, 8000);
  const auto folder = dir / "out";
  std::filesystem::create_directories(folder);
  testing::write_text(folder / "2.flac", "keep me");
  struct Case {
    const char* name;
    Profile profile;
    ExportTrack second;
    std::string error;
  };
  // The second track fails in every case, after the first has been finished. The recording has
  // 8000 frames, so a track ending at 9000 comes up 1000 short.
  const Case cases[] = {
      {"empty copy", Profile::original(), track_at(folder / "2.wav", 500, 500),
       "writing " + path_text(folder / "2.wav") + ": empty track"},
      {"source ends before the track", Profile::flac(), track_at(folder / "2.flac", 7000, 9000),
       "writing " + path_text(folder / "2.flac") + ": reading audio for FLAC: the recording ended 1000 samples early"},
      {"source ends before the WAV track", Profile::wav16(), track_at(folder / "2.wav", 7000, 9000),
       "writing " + path_text(folder / "2.wav") + ": the recording ended 1000 samples early"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ExportTrack> tracks = {track_at(folder / "1.x", 0, 100), c.second};
    std::vector<uint64_t> done;
    auto st = export_track(source, pcm_scan(16), tracks, c.profile, nullptr, std::nullopt,
                           [&](uint64_t n) { done.push_back(n); });
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), c.error);
    // A track is reported only once it is complete, so the failed second one adds nothing.
    EXPECT_EQ(done, std::vector<uint64_t>{1});
    EXPECT_TRUE(std::filesystem::exists(folder / "1.x"));
    EXPECT_FALSE(std::filesystem::exists(folder / "2.part"));
    // The old 2.flac must survive a failed FLAC export to that same path, which works because the
    // new data goes to 2.part and takes the final name only at the end.
    EXPECT_EQ(testing::read_text(folder / "2.flac"), "keep me");
    EXPECT_FALSE(std::filesystem::exists(folder / "2.wav"));
  }
}

TEST(ExportTrack, RefusesOrReportsWhatItCannotOpen) {
  TempDir dir;
  const auto flac = testing::encoded_tone(dir / "a.flac", {"-c:a", "flac"}, 0.5);
  const auto out = dir / "out" / "t.flac";
  auto st = export_one(flac, Scan{}, track_at(out, 0, 100));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "the audio of this file can't be copied as is; pick another format");
  // The refusal has to come before the output folder is created, so that a request that can't be
  // met leaves no trace on disk.
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));

  // The scan marks this missing file as a PCM WAV, which gets it past the copy check, so the error
  // comes from opening it.
  st = export_one(dir / "gone.wav", pcm_scan(16), track_at(out, 0, 100));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "opening " + path_text(dir / "gone.wav") + ": No such file or directory (os error 2)");

  testing::write_text(dir / "fake.wav", "RF64 not really a wave file");
  st = export_one(dir / "fake.wav", pcm_scan(16), track_at(out, 0, 100));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(),
            "reading the WAV structure: not a RIFF/WAVE file (RF64 and others aren't supported yet)");

  // A file where the folder should be.
  testing::write_text(dir / "blocked", "");
  // A re-encoding profile is used so that the FLAC source is accepted and the failure comes from
  // the output folder.
  st = export_one(flac, Scan{}, track_at(dir / "blocked" / "t.wav", 0, 100), Profile::wav16());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "Not a directory (os error 20)");
}

TEST(ExportTrack, AFailedRenameKeepsTheFinishedPartFile) {
  TempDir dir;
  const auto source = testing::tone_wav(dir / "rec.wav", 0.5, 2, 8000);
  // A directory with something in it sits at the target path, so the track can be written in full
  // but a file can't be renamed over it.
  std::filesystem::create_directories(dir / "t.wav" / "inside");
  auto st = export_one(source, pcm_scan(16), track_at(dir / "t.wav", 0, 100));
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().os_code(), 0);
  // A chain of one means that the rename error comes back bare, without the "writing" message that
  // failed tracks carry.
  EXPECT_EQ(st.error().chain().size(), 1u);
  // The part file is complete, 100 frames of 4 bytes after the header. Unlike a track that fails
  // while being written, it is kept, so the finished audio isn't lost.
  EXPECT_EQ(std::filesystem::file_size(dir / "t.part"), 44u + 400);
}

}  // namespace
}  // namespace sonivera
