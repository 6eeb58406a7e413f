/*
 * Pins down the exact text of ReplayGain tags and the exact bytes of ID3v2 tags built from an
 * ExportTrack. Expected tags are put together by hand from literals and byte lists, then compared
 * whole, so a change in field order, size or text encoding fails a test. Missing or empty track
 * fields are covered as well as full ones.
 */
#include "audio/export_track.h"

#include <gtest/gtest.h>

namespace sonivera {
namespace {

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The left operand is taken by value and grown, so a chain of + runs left to right and can spell
// out a frame in reading order.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ReplayGainTags, FormatsSignsDecimalsAndRounding) {
  struct Case {
    double value;
    std::string gain, peak;
  };
  // Each value is used as gain and as peak. Gain has two decimals and always a sign, so -0.004
  // rounds to "-0.00 dB"; peak has six decimals and no plus.
  const Case cases[] = {
      {-3.456, "-3.46 dB", "-3.456000"}, {0.0, "+0.00 dB", "0.000000"}, {2.5, "+2.50 dB", "2.500000"},
      {-0.004, "-0.00 dB", "-0.004000"}, {0.98765432, "+0.99 dB", "0.987654"}, {1.0, "+1.00 dB", "1.000000"},
      {12.345678, "+12.35 dB", "12.345678"},
  };
  for (const auto& c : cases) {
    auto pairs = replaygain_tags({c.value, c.value, std::nullopt});
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].second, c.gain) << c.value;
    EXPECT_EQ(pairs[1].second, c.peak) << c.value;
  }
}

TEST(ReplayGainTags, AlbumPartAddsTwoPairsInOrder) {
  ReplayGain without{-6.5, 0.5, std::nullopt};
  EXPECT_EQ(replaygain_tags(without),
            (TagPairs{{"REPLAYGAIN_TRACK_GAIN", "-6.50 dB"}, {"REPLAYGAIN_TRACK_PEAK", "0.500000"}}));
  ReplayGain with{-6.5, 0.5, ReplayGain::Album{1.25, 0.75}};
  EXPECT_EQ(replaygain_tags(with), (TagPairs{{"REPLAYGAIN_TRACK_GAIN", "-6.50 dB"},
                                             {"REPLAYGAIN_TRACK_PEAK", "0.500000"},
                                             {"REPLAYGAIN_ALBUM_GAIN", "+1.25 dB"},
                                             {"REPLAYGAIN_ALBUM_PEAK", "0.750000"}}));
}

TEST(Id3v2Tag, WholeTagBytesWithSurrogatePairAndTxxx) {
  ExportTrack t;
  t.title = "A\xF0\x9F\x98\x80";  // "A" and U+1F600
  // The literal is split because B is a hex digit and would otherwise be read as part of the \xA9
  // escape.
  t.album = "\xC3\xA9" "B";        // U+00E9 and "B"
  t.number = 3;
  t.total = 12;
  t.replay_gain = ReplayGain{-1.5, 0.25, std::nullopt};

  // Size 9 is 1 encoding byte, 2 for the byte order mark, 2 for "A" and 4 for the surrogate pair
  // D83D DE00, low bytes first. The 10-byte frame header is not counted.
  const std::vector<uint8_t> tit2 = bytes("TIT2") + std::vector<uint8_t>{0, 0, 0, 9, 0, 0, 0x01, 0xFF, 0xFE,
                                                                          'A', 0, 0x3D, 0xD8, 0x00, 0xDE};
  const std::vector<uint8_t> talb =
      bytes("TALB") + std::vector<uint8_t>{0, 0, 0, 7, 0, 0, 0x01, 0xFF, 0xFE, 0xE9, 0, 'B', 0};
  const std::vector<uint8_t> trck = bytes("TRCK") + std::vector<uint8_t>{0, 0, 0, 11, 0, 0, 0x01, 0xFF, 0xFE,
                                                                          '3', 0, '/', 0, '1', 0, '2', 0};
  auto txxx = [](std::string_view key, std::string_view value) {
    // Encoding byte, key, zero separator and value: 1 + 21 + 1 + 8 = 31 for the gain frame.
    uint8_t len = static_cast<uint8_t>(1 + key.size() + 1 + value.size());
    return bytes("TXXX") + std::vector<uint8_t>{0, 0, 0, len, 0, 0, 0} + bytes(key) + std::vector<uint8_t>{0} +
           bytes(value);
  };
  const auto frames = tit2 + talb + trck + txxx("REPLAYGAIN_TRACK_GAIN", "-1.50 dB") +
                      txxx("REPLAYGAIN_TRACK_PEAK", "0.250000");
  ASSERT_GT(frames.size(), 128u);  // so that the sync-safe size needs two bytes
  // Seven bits go in each size byte: the frames take 139 bytes, which gives 1 and 11.
  const uint8_t size_hi = static_cast<uint8_t>(frames.size() >> 7), size_lo = frames.size() & 0x7F;
  const auto expected = bytes("ID3") + std::vector<uint8_t>{3, 0, 0, 0, 0, size_hi, size_lo} + frames;
  EXPECT_EQ(id3v2_tag(t), expected);
}

// A total without a track number writes no TRCK frame, so only TALB remains: 10 header bytes and 5
// of content make 15.
TEST(Id3v2Tag, LeavesOutEmptyTitleNumberZeroAndMissingGain) {
  ExportTrack t;
  t.album = "B";
  t.total = 5;
  const auto expected = bytes("ID3") + std::vector<uint8_t>{3, 0, 0, 0, 0, 0, 15} + bytes("TALB") +
                        std::vector<uint8_t>{0, 0, 0, 5, 0, 0, 0x01, 0xFF, 0xFE, 'B', 0};
  EXPECT_EQ(id3v2_tag(t), expected);

  ExportTrack empty;
  EXPECT_EQ(id3v2_tag(empty), (bytes("ID3") + std::vector<uint8_t>{3, 0, 0, 0, 0, 0, 0}));
}

TEST(Id3TextFrame, MalformedUtf8BecomesReplacementCharacter) {
  std::vector<uint8_t> out;
  id3_text_frame(out, "TIT2", "\xFF" "a");
  const auto expected =
      bytes("TIT2") + std::vector<uint8_t>{0, 0, 0, 7, 0, 0, 0x01, 0xFF, 0xFE, 0xFD, 0xFF, 'a', 0};
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace sonivera
