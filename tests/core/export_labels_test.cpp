/*
 * Checks what the export choices tell the user: names of profiles, loudness and video settings,
 * estimated file sizes, and advice on how a profile suits a source. Small helpers describe typical
 * sources, and each table pairs a profile, usually with a source, with the exact text or number
 * expected. A change in wording or in an estimate's formula must therefore be made here as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "core/export_labels.h"

namespace sonivera {
namespace {

// No bit depth, lossy and copyable: the copyable flag is what separates it from the video source
// below.
SourceFormat mp3_source(uint32_t kbps, uint32_t rate = 44100) {
  return {std::nullopt, kbps, rate, 2, true, true};
}
// The bitrate follows from the other values in whole kbps: 44100 * 2 * 16 / 1000 gives 1411.
SourceFormat wav_source(uint32_t bits, uint32_t rate = 44100, uint16_t channels = 2) {
  return {bits, rate * channels * bits / 1000, rate, channels, false, true};
}
// The sound of a video: lossy and not copyable.
SourceFormat video_source() { return {std::nullopt, 160, 48000, 2, true, false}; }

TEST(ExportLabels, ProfileLabels) {
  struct Case { Profile profile; std::string label, short_label; };
  // A VBR quality above 9 keeps its own number in the name but takes the bitrate of V9, so V12
  // also shows ~65 kbps. CBR labels accept any bitrate, such as 100.
  const Case cases[] = {
      {Profile::original(), "Original (lossless copy)", "Original"},
      {Profile::mp3_vbr(0), "MP3 VBR V0 (~245 kbps)", "MP3 V0"},
      {Profile::mp3_vbr(2), "MP3 VBR V2 (~190 kbps)", "MP3 V2"},
      {Profile::mp3_vbr(4), "MP3 VBR V4 (~165 kbps)", "MP3 V4"},
      {Profile::mp3_vbr(9), "MP3 VBR V9 (~65 kbps)", "MP3 V9"},
      {Profile::mp3_vbr(12), "MP3 VBR V12 (~65 kbps)", "MP3 V12"},
      {Profile::mp3_cbr(320), "MP3 CBR 320 kbps", "MP3 320k"},
      {Profile::mp3_cbr(128), "MP3 CBR 128 kbps", "MP3 128k"},
      {Profile::mp3_cbr(100), "MP3 CBR 100 kbps", "MP3 100k"},
      {Profile::flac(), "FLAC (lossless)", "FLAC"},
      {Profile::wav16(), "WAV 16-bit", "WAV 16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(profile_label(c.profile), c.label);
    EXPECT_EQ(profile_short_label(c.profile), c.short_label);
  }
}

TEST(ExportLabels, NormalizeAndVideoLabels) {
  // Whole targets are printed without decimals, others with one: -14 stays "-14" and -16.5 keeps
  // its half.
  EXPECT_EQ(normalize_label(Normalize::off()), "Loudness unchanged");
  EXPECT_EQ(normalize_label(Normalize::track(-14)), "Each track to -14 LUFS");
  EXPECT_EQ(normalize_label(Normalize::track(-16)), "Each track to -16 LUFS");
  EXPECT_EQ(normalize_label(Normalize::album(-14)), "Whole recording to -14 LUFS");
  EXPECT_EQ(normalize_label(Normalize::album(-16.5f)), "Whole recording to -16.5 LUFS");
  EXPECT_EQ(normalize_label(Normalize::track(-23.1f)), "Each track to -23.1 LUFS");

  struct Case { uint8_t crf; std::string label; };
  // The values sit on both sides of each boundary: up to 18 is high quality, 19 to 23 standard,
  // and 24 upwards small files.
  const Case cases[] = {{0, "MP4 · high quality"}, {18, "MP4 · high quality"}, {19, "MP4 · standard"},
                        {23, "MP4 · standard"},   {24, "MP4 · small files"},  {28, "MP4 · small files"},
                        {255, "MP4 · small files"}};
  // The cast makes a failure print a number, as a uint8_t would be streamed as a character.
  for (const Case& c : cases) EXPECT_EQ(video_profile_label(c.crf), c.label) << int(c.crf);
}

TEST(ExportLabels, SizeEstimates) {
  const SourceFormat cd = wav_source(16);
  struct Case {
    const char* name;
    Profile profile;
    SourceFormat source;
    double seconds;
    uint64_t bytes;
  };
  // MP3 sizes are kbps * 125 * seconds: V2 gives 190 * 125 * 60 = 1425000. WAV 16 is rate *
  // channels * 2 bytes * seconds, or 44100 * 2 * 2 * 60 = 10584000. FLAC counts as 0.58 of the
  // uncompressed size, with at least 16 bits assumed: 10584000 * 0.58 = 6138720. For one second of
  // 48 kHz mono the product is 55680 on paper, but in floating point it falls just below and is
  // cut to 55679. Negative and NaN durations count as zero.
  const Case cases[] = {
      {"VBR V2", Profile::mp3_vbr(2), cd, 60, 1425000},
      {"VBR above 9 counts as 9", Profile::mp3_vbr(12), cd, 60, 487500},
      {"CBR 320", Profile::mp3_cbr(320), cd, 60, 2400000},
      {"WAV 16 at 44.1 kHz stereo", Profile::wav16(), cd, 60, 10584000},
      {"FLAC of 16 bits", Profile::flac(), cd, 60, 6138720},
      {"FLAC of 24 bits", Profile::flac(), wav_source(24), 60, 9208080},
      {"FLAC of 8 bits counts as 16", Profile::flac(), wav_source(8), 60, 6138720},
      {"FLAC of an MP3 (no bits)", Profile::flac(), mp3_source(128), 60, 6138720},
      {"FLAC mono 48 kHz rounds down", Profile::flac(), {std::nullopt, 0, 48000, 1, true, false}, 1, 55679},
      {"Original copies at the source's rate", Profile::original(), mp3_source(128), 60, 960000},
      {"Original of a video is FLAC", Profile::original(), video_source(), 1, 111359},
      {"zero seconds", Profile::wav16(), cd, 0, 0},
      {"zero seconds of FLAC", Profile::flac(), cd, 0, 0},
      {"negative seconds", Profile::mp3_cbr(320), cd, -5, 0},
      {"NaN seconds", Profile::mp3_cbr(320), cd, std::nan(""), 0},
      {"beyond 64 bits saturates", Profile::wav16(), cd, 1e300, UINT64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(estimated_output_bytes(c.profile, c.source, c.seconds), c.bytes);
  }
}

TEST(ExportLabels, Advice) {
  using Notes = std::vector<std::string>;
  // Expected where an MP3 source is encoded to MP3 again. A video's sound gets a different
  // sentence, because Original cannot copy it and would be no alternative.
  const std::string reencode_mp3 = "Re-encoding MP3 loses a little quality; Original keeps the source exactly.";
  struct Case {
    const char* name;
    Profile profile;
    SourceFormat source;
    Notes notes;
  };
  // The notes are compared as a list, so their order counts: quality loss, then bitrate, then
  // resampling. The bitrate note needs a lossy source below the target: V0 at 245 kbps over 128
  // gets it, while 128 over 128 and V2 at 190 over 192 do not. The resampling note starts above
  // 48000 Hz and concerns MP3 targets; WAV 16 of a 96 kHz source mentions the bit depth alone.
  const Case cases[] = {
      {"Original of a video", Profile::original(), video_source(),
       {"The audio of a video can't be copied as is: Original exports FLAC here (an MP3 format gives smaller files)."}},
      {"Original of an MP3", Profile::original(), mp3_source(128, 96000), {}},
      {"Original of a WAV", Profile::original(), wav_source(24, 96000), {}},
      {"V0 on a 128 kbps MP3", Profile::mp3_vbr(0), mp3_source(128),
       {reencode_mp3, "The source is only ~128 kbps: 245 kbps makes files bigger without sounding better."}},
      {"CBR 128 on a 128 kbps MP3", Profile::mp3_cbr(128), mp3_source(128), {reencode_mp3}},
      {"V2 on a 192 kbps MP3", Profile::mp3_vbr(2), mp3_source(192), {reencode_mp3}},
      {"CBR 320 on a video's sound", Profile::mp3_cbr(320), {std::nullopt, 160, 96000, 2, true, false},
       {"Re-encoding a lossy source loses a little quality.",
        "The source is only ~160 kbps: 320 kbps makes files bigger without sounding better.",
        "MP3 tops out at 48 kHz; the 96000 Hz source will be resampled."}},
      {"MP3 at exactly 48 kHz", Profile::mp3_cbr(128), wav_source(16, 48000), {}},
      {"MP3 above 48 kHz", Profile::mp3_cbr(128), wav_source(16, 48001),
       {"MP3 tops out at 48 kHz; the 48001 Hz source will be resampled."}},
      {"FLAC of an MP3", Profile::flac(), mp3_source(128),
       {"The source is lossy (~128 kbps): FLAC keeps exactly that quality in a much larger file."}},
      {"WAV 16 of a video's sound", Profile::wav16(), video_source(),
       {"The source is lossy (~160 kbps): WAV 16 keeps exactly that quality in a much larger file."}},
      {"WAV 16 of a 24-bit 96 kHz WAV", Profile::wav16(), wav_source(24, 96000),
       {"Reduces the 24-bit source to 16-bit."}},
      {"WAV 16 of a 16-bit WAV", Profile::wav16(), wav_source(16), {}},
      {"CBR 320 of a 24-bit 96 kHz WAV", Profile::mp3_cbr(320), wav_source(24, 96000),
       {"MP3 tops out at 48 kHz; the 96000 Hz source will be resampled."}},
      {"FLAC of a 16-bit WAV", Profile::flac(), wav_source(16), {}},
      {"FLAC of a 24-bit WAV", Profile::flac(), wav_source(24, 96000), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(profile_advice(c.profile, c.source), c.notes);
  }
}

}  // namespace
}  // namespace sonivera
