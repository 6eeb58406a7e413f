/*
 * Feeds texts to the parsers of tool arguments and compares either the value or the whole error
 * message. Each test is a table of cases handed to check with the parser to call. The messages
 * matter as much as the values: parsers differ in whether they quote the text as given, trimmed or
 * in lower case.
 */
#include "app/mcp/argument_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sonivera {
namespace {

// A text and what its parser answers: the value, or the whole message.
template <class T>
struct Case {
  std::string text;
  std::optional<T> value;
  // Stays empty in cases that have a value, where it is not looked at.
  std::string message = {};
};

// T is named by the caller, so that the braced tables can be turned into cases; the parser's type
// is deduced.
template <class T, class Parse>
void check(const std::vector<Case<T>>& cases, Parse parse) {
  for (const auto& c : cases) {
    const auto got = parse(c.text);
    if (c.value) {
      ASSERT_TRUE(got) << "[" << c.text << "] " << got.error().text();
      EXPECT_TRUE(*got == *c.value) << "[" << c.text << "]";
    } else {
      ASSERT_FALSE(got) << "[" << c.text << "]";
      EXPECT_EQ(got.error().text(), c.message) << "[" << c.text << "]";
    }
  }
}

// Outer blanks and case do not count, and one space, hyphen or underscore may part the words, but
// two spaces may not. The message quotes the trimmed text in its own case.
TEST(ArgumentValues, Status) {
  using S = RecordingStatus;
  const std::string use = "status is todo, in_progress, done or flagged, not ";
  check<S>({{" In Progress ", S::InProgress},
            {"In-Progress", S::InProgress},
            {"TO-DO", S::Todo},
            {"to do", S::Todo},
            {"To_Do", S::Todo},
            {"todo", S::Todo},
            {"DONE", S::Done},
            {"flagged", S::Flagged},
            {"in  progress", std::nullopt, use + "in  progress"},
            {" Exported ", std::nullopt, use + "Exported"},
            {"", std::nullopt, use}},
           parse_status);
}

// The number may have leading zeros and one plus sign. The large ones must not wrap round to an
// offered value: 256 is 0 in 8 bits, 65856 is 65536 + 320, and 18446744073709551936 is 2^64 + 320.
// Messages quote the text trimmed and in lower case.
TEST(ArgumentValues, ProfileIsOneOfTheOfferedTen) {
  const std::string use = "; use original, flac, wav16, mp3-v0, mp3-v2, mp3-v4, mp3-320, mp3-256, mp3-192 or mp3-128";
  check<Profile>({{" MP3-V0 ", Profile::mp3_vbr(0)},
                  {"mp3-v00", Profile::mp3_vbr(0)},
                  {"mp3-v+0", Profile::mp3_vbr(0)},
                  {"mp3-v4", Profile::mp3_vbr(4)},
                  {"mp3-0320", Profile::mp3_cbr(320)},
                  {"mp3-+320", Profile::mp3_cbr(320)},
                  {"mp3-128", Profile::mp3_cbr(128)},
                  {"Original", Profile::original()},
                  {"FLAC", Profile::flac()},
                  {"wav", Profile::wav16()},
                  {" WAV16 ", Profile::wav16()},
                  {"mp3-v1", std::nullopt, "no profile mp3-v1" + use},
                  {"mp3-160", std::nullopt, "no profile mp3-160" + use},
                  {"mp3-v", std::nullopt, "no profile mp3-v" + use},
                  {"mp3-", std::nullopt, "no profile mp3-" + use},
                  {"mp3-v-2", std::nullopt, "no profile mp3-v-2" + use},
                  {"mp3-++320", std::nullopt, "no profile mp3-++320" + use},
                  {"mp3-v256", std::nullopt, "no profile mp3-v256" + use},
                  {"mp3-65856", std::nullopt, "no profile mp3-65856" + use},
                  {"mp3-18446744073709551936", std::nullopt, "no profile mp3-18446744073709551936" + use},
                  {" MP3-V9 ", std::nullopt, "no profile mp3-v9" + use},
                  {"", std::nullopt, "no profile " + use}},
                 parse_profile);
}

// The target is compared as a number, so -14.0 and -1.4e1 both mean -14. Blanks may follow the
// colon but not come before it, and nothing may follow the number, not even another colon.
TEST(ArgumentValues, NormalizeTargetsAreMinus14OrMinus16AsFloats) {
  const std::string use = "; use off, album:-14, album:-16, track:-14 or track:-16";
  check<Normalize>({{"Album:-14", Normalize::album(-14)},
                    {"track: -16 ", Normalize::track(-16)},
                    {"album:-14.0", Normalize::album(-14)},
                    {"album:-1.4e1", Normalize::album(-14)},
                    {"OFF", Normalize::off()},
                    {"Album:-15", std::nullopt, "no normalize album:-15" + use},
                    {"album", std::nullopt, "no normalize album" + use},
                    {"album:", std::nullopt, "no normalize album:" + use},
                    {"album :-14", std::nullopt, "no normalize album :-14" + use},
                    {"album:-14:", std::nullopt, "no normalize album:-14:" + use},
                    {"off:", std::nullopt, "no normalize off:" + use},
                    {"album:-14x", std::nullopt, "no normalize album:-14x" + use}},
                   parse_normalize);
}

// The refused word is quoted in the case it was given in.
TEST(ArgumentValues, VideoQuality) {
  check<VideoProfile>({{" HIGH ", VideoProfile{18}},
                       {"standard", VideoProfile{23}},
                       {"Small", VideoProfile{28}},
                       {"Medium", std::nullopt, "video_quality is high, standard or small, not Medium"}},
                      parse_video_quality);
}

// Blanks round a level are ignored when it is matched, yet the message quotes them: " heavy "
// gives two spaces after "denoise".
TEST(ArgumentValues, DenoiseComparesAsciiLettersWithoutCase) {
  const std::string use = "; use off, light, medium or strong";
  check<DenoiseLevel>({{"STRONG", DenoiseLevel::Strong},
                       {" light ", DenoiseLevel::Light},
                       {"Off", DenoiseLevel::Off},
                       {"medium", DenoiseLevel::Medium},
                       {"heavy", std::nullopt, "no denoise heavy" + use},
                       {" heavy ", std::nullopt, "no denoise  heavy " + use}},
                      parse_denoise);
}

}  // namespace
}  // namespace sonivera
