/*
 * Encodes generated audio into memory and checks the result from two sides: libFLAC's decoder must
 * give back the quantised samples, and the metadata bytes are compared directly. Other tests cover
 * sample conversion, the text of reading and encoding errors, and the block source that feeds the
 * encoder. The round trip converts its expected samples with to_flac_sample, so the table test of
 * that function is what pins the conversion itself.
 */
#include "audio/flac_encoder.h"

#include <FLAC/stream_decoder.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/byte_order.h"
#include "support/synthetic_source.h"

namespace sonivera {
namespace {

// The whole encoded file, or the error.
Result<std::vector<uint8_t>> flac_file(AudioSource& source, uint64_t start, uint64_t end, unsigned bits,
                                       const std::vector<std::string>& comments) {
  VectorSink sink;
  if (auto st = encode_flac(source, start, end, bits, comments, sink); !st) return std::move(st).error();
  return std::move(sink.bytes);
}

using testing::SyntheticSource;

// What libFLAC's own decoder makes of a file held in memory.
struct Decoded {
  bool ok = false;
  std::vector<int32_t> samples;  // interleaved
  unsigned channels = 0, bits = 0;
  uint32_t rate = 0;
  uint64_t total = 0;
};

// Runs the decoder over the whole vector and gathers samples, STREAMINFO and the verdict in one
// State. The lambdas capture nothing, since libFLAC takes plain function pointers; State reaches
// them through the client data pointer instead. finish() is called first in its condition, so it
// runs even after a failed decode.
Decoded decode_flac(const std::vector<uint8_t>& bytes) {
  struct State {
    const std::vector<uint8_t>* bytes = nullptr;
    size_t pos = 0;
    Decoded out;
    bool error = false;
  } st;
  st.bytes = &bytes;
  auto read = [](const FLAC__StreamDecoder*, FLAC__byte buf[], size_t* n, void* d) {
    auto& s = *static_cast<State*>(d);
    *n = std::min(*n, s.bytes->size() - s.pos);
    std::memcpy(buf, s.bytes->data() + s.pos, *n);
    s.pos += *n;
    // A read of zero bytes is the only sign of the end, reached once pos equals the size of the
    // vector.
    return *n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  };
  auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* f, const FLAC__int32* const ch[], void* d) {
    auto& s = *static_cast<State*>(d);
    // libFLAC delivers one array per channel; this weaves them into frame order, as the expected
    // samples are laid out.
    for (unsigned i = 0; i < f->header.blocksize; ++i)
      for (unsigned c = 0; c < f->header.channels; ++c) s.out.samples.push_back(ch[c][i]);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  };
  auto meta = [](const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* d) {
    auto& s = *static_cast<State*>(d);
    if (m->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    s.out.channels = m->data.stream_info.channels;
    s.out.bits = m->data.stream_info.bits_per_sample;
    s.out.rate = m->data.stream_info.sample_rate;
    s.out.total = m->data.stream_info.total_samples;
  };
  auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* d) {
    // Decoding can go on after a reported error, so the flag is kept and turns the final result
    // false.
    static_cast<State*>(d)->error = true;
  };
  FLAC__StreamDecoder* dec = FLAC__stream_decoder_new();
  // Checking is off by default and has to be switched on before the decoder is initialised.
  FLAC__stream_decoder_set_md5_checking(dec, true);
  // The four null callbacks are seek, tell, length and eof. They are optional, and a single pass
  // from front to back does without them.
  bool ok = FLAC__stream_decoder_init_stream(dec, read, nullptr, nullptr, nullptr, nullptr, write, meta, error, &st) ==
                FLAC__STREAM_DECODER_INIT_STATUS_OK &&
            FLAC__stream_decoder_process_until_end_of_stream(dec);
  // finish() is where the MD5 signature is compared with the samples.
  ok = FLAC__stream_decoder_finish(dec) && ok && !st.error;
  FLAC__stream_decoder_delete(dec);
  st.out.ok = ok;
  return st.out;
}

std::vector<int32_t> quantised(const std::vector<float>& in, unsigned bits) {
  std::vector<int32_t> out;
  for (float x : in) out.push_back(to_flac_sample(x, bits));
  return out;
}

uint32_t be24(const std::vector<uint8_t>& b, size_t i) { return b[i] << 16 | b[i + 1] << 8 | b[i + 2]; }
uint16_t be16(const std::vector<uint8_t>& b, size_t i) { return static_cast<uint16_t>(b[i] << 8 | b[i + 1]); }

// The metadata blocks after "fLaC": (header byte, content).
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> metadata_blocks(const std::vector<uint8_t>& b) {
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> out;
  // Starts behind the 4-byte "fLaC" marker. Each block has a type byte, a 24-bit big-endian length
  // and then that many bytes of content.
  size_t p = 4;
  while (p + 4 <= b.size()) {
    const size_t len = be24(b, p + 1);
    out.emplace_back(b[p], std::vector<uint8_t>(b.begin() + p + 4, b.begin() + p + 4 + len));
    // The top bit of the type byte marks the last block; audio frames follow it and must not be
    // parsed as metadata.
    if (b[p] & 0x80) break;
    p += 4 + len;
  }
  return out;
}

TEST(ToFlacSample, ScalesRoundsAndClamps) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Full scale is 2^(bits-1). At 16 bits 1.0 would give 32768 and is clamped to 32767, while -1.0
  // fits exactly. 2^-16 scales to 0.5 and becomes 1, its negative -1, so halves round away from
  // zero. NaN becomes 0.
  const std::tuple<float, unsigned, int32_t> cases[] = {
      {1.0f, 16, 32767},           {-1.0f, 16, -32768},        {0.5f, 16, 16384},     {std::ldexp(1.0f, -16), 16, 1},
      {-std::ldexp(1.0f, -16), 16, -1}, {1.7f, 16, 32767},     {nan, 16, 0},          {-3.0f, 16, -32768},
      {1.0f, 24, 8388607},         {-1.0f, 24, -8388608},      {0.5f, 24, 4194304},   {std::ldexp(1.0f, -24), 24, 1},
  };
  for (auto [x, bits, want] : cases) EXPECT_EQ(to_flac_sample(x, bits), want) << x << " at " << bits << " bits";
}

TEST(EncodeFlac, DecodesToExactlyTheQuantisedInputWithStreamInfoAndMd5) {
  struct Case {
    uint16_t channels;
    uint32_t rate;
    unsigned bits;
    uint64_t start, frames;
  };
  // The lengths are three full blocks and a short one, exactly two blocks, and less than one
  // block. Two cases start inside the recording.
  const Case cases[] = {{2, 44100, 16, 1234, 3 * 4096 + 100}, {1, 48000, 24, 0, 4096 * 2}, {6, 96000, 24, 50, 3000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channels);
    // The source runs 5000 frames past the requested end, so stopping at the end of the source
    // instead would give too many samples.
    SyntheticSource source(c.channels, c.rate, c.start + c.frames + 5000, testing::ramp(7919), 1000);
    auto flac = flac_file(source, c.start, c.start + c.frames, c.bits, {});
    ASSERT_TRUE(flac.ok()) << flac.error().text();
    auto decoded = decode_flac(*flac);
    ASSERT_TRUE(decoded.ok) << "decoding or MD5 check failed";
    EXPECT_EQ(decoded.samples, quantised(source.samples(c.start, c.start + c.frames), c.bits));
    EXPECT_EQ(decoded.channels, c.channels);
    EXPECT_EQ(decoded.bits, c.bits);
    EXPECT_EQ(decoded.rate, c.rate);
    EXPECT_EQ(decoded.total, c.frames);
    // Minimum and maximum block size both read 4096, also for a short track.
    EXPECT_EQ(be16(*flac, 8), 4096);
    EXPECT_EQ(be16(*flac, 10), 4096);
    // The signature lies behind 4 marker bytes, 4 block header bytes and 18 bytes of STREAMINFO,
    // hence offset 26. The decoder skips its comparison when the signature is all zero, so this
    // check is what makes the MD5 result above count.
    std::vector<uint8_t> md5(flac->begin() + 26, flac->begin() + 42);
    EXPECT_NE(md5, std::vector<uint8_t>(16, 0));
  }
}

TEST(EncodeFlac, MetadataIsStreamInfoThenOurVorbisComment) {
  SyntheticSource source(2, 44100, 1000, testing::sine(440, 44100));
  const std::vector<std::string> comments{"TITLE=Caf\xC3\xA9 \xF0\x9F\x98\x80", "ALBUM=", "TRACKNUMBER=3"};
  auto flac = flac_file(source, 0, 1000, 16, comments);
  ASSERT_TRUE(flac.ok()) << flac.error().text();
  ASSERT_EQ(std::string(flac->begin(), flac->begin() + 4), "fLaC");
  auto blocks = metadata_blocks(*flac);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].first, 0x00);  // STREAMINFO, not last
  EXPECT_EQ(blocks[0].second.size(), 34u);
  // 0x80 is the last-block flag and 4 the block type.
  EXPECT_EQ(blocks[1].first, 0x84);  // VORBIS_COMMENT, last
  // Vorbis comment lengths are little-endian, unlike the block header. The vendor string comes
  // first, then the number of comments, then each with its length in bytes: the title entry counts
  // 16, since its accented letter takes two bytes and the emoji four. "ALBUM=" keeps its place
  // despite the empty value.
  std::vector<uint8_t> want{8, 0, 0, 0, 's', 'o', 'n', 'i', 'v', 'e', 'r', 'a'};
  put_le32(want, 3);
  for (const auto& c : comments) {
    put_le32(want, static_cast<uint32_t>(c.size()));
    want.insert(want.end(), c.begin(), c.end());
  }
  EXPECT_EQ(blocks[1].second, want);
  EXPECT_TRUE(decode_flac(*flac).ok);
}

TEST(EncodeFlac, EmptyCommentListGivesSixteenBytes) {
  SyntheticSource source(1, 8000, 100, testing::sine(440, 8000));
  auto flac = flac_file(source, 0, 100, 16, {});
  ASSERT_TRUE(flac.ok()) << flac.error().text();
  auto blocks = metadata_blocks(*flac);
  ASSERT_EQ(blocks.size(), 2u);
  // Vendor length 4, vendor text 8 and a zero count of 4 bytes.
  const std::vector<uint8_t> want{8, 0, 0, 0, 's', 'o', 'n', 'i', 'v', 'e', 'r', 'a', 0, 0, 0, 0};
  EXPECT_EQ(blocks[1].second, want);
}

TEST(EncodeFlac, ReadingFailuresComeUnderTheirContext) {
  // The source holds 9990 frames of the 10000 asked for, which is the 10 in the message.
  SyntheticSource short_source(2, 44100, 10000 - 10, testing::sine(440, 44100));
  auto ended = flac_file(short_source, 0, 10000, 16, {});
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(ended.error().text(), "reading audio for FLAC: the recording ended 10 samples early");

  SyntheticSource failing(2, 44100, 100000, testing::sine(440, 44100));
  // The failure comes halfway, and the source's own text must reach the caller, not a general
  // encoder failure.
  failing.fail_from(50000, "disk on fire");
  auto failed = flac_file(failing, 0, 100000, 16, {});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "reading audio for FLAC: disk on fire");
}

// FLAC carries at most eight channels and the encoder refuses a rate of 0. Both are refused at
// initialisation, and the message ends in libFLAC's name for the status.
TEST(EncodeFlac, AudioFlacCannotCarryIsAnEncodingError) {
  const std::tuple<uint16_t, uint32_t, const char*> cases[] = {
      {9, 44100, "FLAC encoding: FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_NUMBER_OF_CHANNELS"},
      {2, 0, "FLAC encoding: FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_SAMPLE_RATE"},
  };
  for (auto [channels, rate, message] : cases) {
    SyntheticSource source(channels, rate, 100, testing::sine(440, 44100));
    auto r = flac_file(source, 0, 100, 16, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), message);
  }
}

TEST(FlacSampleSource, GathersBlocksAcrossChunksAndStopsAtRemaining) {
  SyntheticSource source(2, 44100, 100000, testing::ramp(5000), 700);
  std::optional<Error> slot;
  FlacSampleSource s(source, slot, 16, 2500);
  std::vector<int32_t> all;
  std::vector<size_t> sizes;
  while (size_t n = s.fill_block(1024)) {
    sizes.push_back(n);
    // The whole of ints is appended, so it must hold just the current block: the last one has 452
    // frames, and leftovers from the block before would show up in the comparison.
    all.insert(all.end(), s.ints.begin(), s.ints.end());
  }
  // 2500 frames split into 1024, 1024 and 452, though the source has far more to give.
  EXPECT_EQ(sizes, (std::vector<size_t>{1024, 1024, 452}));
  EXPECT_EQ(all, quantised(source.samples(0, 2500), 16));
  EXPECT_FALSE(slot.has_value());
}

}  // namespace
}  // namespace sonivera
