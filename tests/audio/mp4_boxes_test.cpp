/*
 * Checks what is read from the boxes of an MP4 file: the length of a movie that has video but no
 * sound, the kinds of its tracks, and where its sound starts according to the edit list. Small
 * builders nest boxes as strings, and most tests write the result to a file and call the function
 * on its path; handler_types takes the payload of the moov box from memory instead. Files made by
 * ffmpeg then confirm the handmade ones, and random damage shows that broken sizes and counts are
 * survived.
 */
#include "audio/mp4_boxes.h"

#include <gtest/gtest.h>

#include <random>

#include "support/media_fixtures.h"
#include "support/mp4_box_builder.h"
#include "support/temp_dir.h"

namespace sonivera {
namespace {

using namespace testing;  // the box builders and fixtures

// Each call overwrites the same file, so nothing of an earlier case is left when the next is read.
std::optional<double> silent(const TempDir& dir, const std::string& bytes) {
  write_text(dir / "a.mp4", bytes);
  return silent_video_duration(dir / "a.mp4");
}

std::optional<double> sound_start(const TempDir& dir, const std::string& bytes) {
  write_text(dir / "a.mp4", bytes);
  return mp4_sound_start_offset(dir / "a.mp4");
}

TEST(SilentVideoDuration, ReadsTheMovieLengthOfAVideoWithoutSound) {
  TempDir dir;
  // mvhd takes version, timescale and duration: 65000 / 1000 gives the 65 seconds expected below.
  const std::string video_only = box("moov", mvhd(0, 1000, 65000) + trak("vide"));
  // Three mebibytes of media data, which the search has to step over by its size to find the moov
  // box behind it.
  const std::string big_mdat = box("mdat", std::string(3 << 20, '\x5a'));
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<double> expected;
  };
  // A length comes back only with a video track, no sound track and a usable mvhd. A box size
  // counts its own header, so 7 is too small for the 8-byte form and 15 for the 16-byte one. In
  // those cases a good moov follows, yet the answer is none: a bad size ends the walk, as the next
  // box can no longer be located.
  const Case cases[] = {
      {"moov after a large mdat", ftyp() + big_mdat + video_only, 65.0},
      {"mdat with a 64-bit size", ftyp() + box64("mdat", std::string(5000, '\x01')) + video_only, 65.0},
      {"moov running to the end", ftyp() + box_to_end("moov", mvhd(0, 1000, 65000) + trak("vide")), 65.0},
      {"mvhd version 1", ftyp() + box("moov", mvhd(1, 600, 600ull * 3600 * 5) + trak("vide")), 18000.0},
      {"video and sound", ftyp() + box("moov", mvhd(0, 1000, 65000) + trak("vide") + trak("soun")), std::nullopt},
      {"sound only", ftyp() + box("moov", mvhd(0, 1000, 65000) + trak("soun")), std::nullopt},
      {"no tracks", ftyp() + box("moov", mvhd(0, 1000, 65000)), std::nullopt},
      {"zero timescale", ftyp() + box("moov", mvhd(0, 0, 65000) + trak("vide")), std::nullopt},
      {"zero duration", ftyp() + box("moov", mvhd(0, 1000, 0) + trak("vide")), std::nullopt},
      {"no mvhd", ftyp() + box("moov", trak("vide")), std::nullopt},
      {"short mvhd", ftyp() + box("moov", box("mvhd", std::string(19, '\0')) + trak("vide")), std::nullopt},
      {"empty mvhd", ftyp() + box("moov", box("mvhd", "") + trak("vide")), std::nullopt},
      {"no moov", ftyp() + big_mdat, std::nullopt},
      {"box larger than the file", ftyp() + be32(900) + "mdat" + std::string(100, '\0') + video_only, std::nullopt},
      {"size below its header", ftyp() + be32(7) + "free" + video_only, std::nullopt},
      {"64-bit size below its header", ftyp() + be32(1) + "free" + be64(15) + video_only, std::nullopt},
      {"not a container", std::string(4000, 'a'), std::nullopt},
      {"empty file", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(silent(dir, c.bytes), c.expected) << c.name;
  // A file that cannot be opened gives none too, not an error of its own.
  EXPECT_EQ(silent_video_duration(dir / "missing.mp4"), std::nullopt);
}

TEST(HandlerTypes, ListsTheTracksInOrder) {
  // Tracks without a readable handler are passed over and do not end the list, so the text track
  // at the end is still found.
  const std::string moov_payload =
      mvhd(0, 1000, 1) + trak("vide") + box("trak", box("tkhd", "")) +  // no mdia: nothing
      trak("soun") + box("trak", box("mdia", box("hdlr", std::string(11, '\0')))) +  // short hdlr
      box("udta", "") + trak("text");
  const auto* bytes = reinterpret_cast<const uint8_t*>(moov_payload.data());
  EXPECT_EQ(handler_types({bytes, moov_payload.size()}), (std::vector<std::string>{"vide", "soun", "text"}));
}

TEST(Mp4SoundStartOffset, TakesTheFirstRealEditOfTheFirstSoundTrackWithOne) {
  TempDir dir;
  auto movie = [](const std::string& tracks) { return ftyp() + box("moov", mvhd(0, 1000, 1000) + tracks); };
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<double> expected;
  };
  // A media time of -1 marks an empty edit and is skipped. The first other one is divided by the
  // timescale of its track, not by the movie's 1000: 1024 / 48000 is about 21 ms. The 1ull << 40
  // duration fits only the 64-bit fields of version 1. The last elst argument is a claimed entry
  // count; a claim of 1000000 must not lead past the single entry that is there.
  const Case cases[] = {
      {"empty edit, then 1024", movie(trak("vide") + trak("soun", 48000, elst(0, {{500, -1}, {48000, 1024}}))),
       1024.0 / 48000},
      {"version 1 entries", movie(trak("soun", 44100, elst(1, {{1ull << 40, -1}, {100, 2112}}))), 2112.0 / 44100},
      {"the second sound track has the edit list",
       movie(trak("soun") + trak("soun", 44100, elst(0, {{100, 1024}}))), 1024.0 / 44100},
      {"edit list of a video track", movie(trak("vide", 1000, elst(0, {{100, 40}}))), std::nullopt},
      {"count beyond the payload", movie(trak("soun", 48000, elst(0, {{100, 960}}, 1000000))), 960.0 / 48000},
      {"only empty edits", movie(trak("soun", 48000, elst(0, {{100, -1}}))), std::nullopt},
      {"claimed entries missing", movie(trak("soun", 48000, elst(0, {{100, -1}}, 3))), std::nullopt},
      {"zero timescale", movie(trak("soun", 0, elst(0, {{100, 1024}}))), std::nullopt},
      {"no edit list", movie(trak("soun")), std::nullopt},
      {"no moov", ftyp(), std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = sound_start(dir, c.bytes);
    // Presence is settled first, so the values below are read only when both exist.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.expected) << c.name;
    }
  }
}

TEST(Mp4Boxes, ReadFilesMadeByFfmpeg) {
  TempDir dir;
  video(dir / "silent.mp4", 2.0, false);
  video(dir / "silent.mov", 2.5, false);
  video(dir / "sound.mp4", 2.0, true);
  encoded_tone(dir / "a.m4a", {"-c:a", "aac"});
  // Exact equality holds because 2.0 and 2.5 are whole numbers of the movie's time units and have
  // exact doubles.
  EXPECT_EQ(silent_video_duration(dir / "silent.mp4"), 2.0);
  EXPECT_EQ(silent_video_duration(dir / "silent.mov"), 2.5);
  EXPECT_EQ(silent_video_duration(dir / "sound.mp4"), std::nullopt);
  EXPECT_EQ(silent_video_duration(dir / "a.m4a"), std::nullopt);
  // The AAC encoder's 1024 frames of priming are edited out.
  auto start = mp4_sound_start_offset(dir / "sound.mp4");
  ASSERT_TRUE(start.has_value());
  EXPECT_DOUBLE_EQ(*start, 1024.0 / 44100);
  EXPECT_EQ(mp4_sound_start_offset(dir / "silent.mp4"), std::nullopt);
}

// Mutated containers give a value or none, never a crash (run under
// AddressSanitizer).
TEST(Mp4Boxes, SurviveMutatedFiles) {
  TempDir dir;
  video(dir / "seed.mp4", 1.0, true);
  // The second seed brings what the first may lack: a 64-bit box size, a version 1 mvhd and
  // version 1 edits. Even rounds use the real file, odd ones this.
  const std::string seeds[] = {
      read_text(dir / "seed.mp4"),
      ftyp() + box64("mdat", "xyz") +
          box("moov", mvhd(1, 1000, 5) + trak("vide") + trak("soun", 48000, elst(1, {{1, -1}, {1, 7}}))),
  };
  std::mt19937 rng(77);
  for (int i = 0; i < 600; ++i) {
    std::string bytes = seeds[i % 2];
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      const size_t at = rng() % bytes.size();
      switch (rng() % 4) {
        case 0: bytes[at] = static_cast<char>(rng()); break;
        // Overwrites four bytes with a big-endian number. A third of the time it is 0 to 16, which
        // hits the special box sizes 0 and 1 and those smaller than a header.
        case 1: bytes.replace(at, 4, be32(rng() % 3 == 0 ? static_cast<uint32_t>(rng() % 17) : rng())); break;
        // One byte is always kept, or the next edit would take a remainder by zero.
        case 2: bytes.resize(std::max<size_t>(at, 1)); break;
        default: bytes.insert(at, bytes.substr(rng() % bytes.size(), rng() % 200)); break;
      }
    }
    write_text(dir / "m.mp4", bytes);
    (void)silent_video_duration(dir / "m.mp4");
    (void)mp4_sound_start_offset(dir / "m.mp4");
    // handler_types is run on whatever payload was found, even where the two calls above gave no
    // value.
    if (auto moov = find_moov(dir / "m.mp4")) (void)handler_types(*moov);
  }
}

}  // namespace
}  // namespace sonivera
