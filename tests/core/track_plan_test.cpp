/*
 * Checks how a recording's edit turns into planned tracks with file name stems, and the naming
 * rules around them: cleaning a typed name, renaming a recording and choosing its export folder.
 * The plan tests build an edit with edit_with_titles, run plan_tracks on it and compare whole
 * tracks or just their stems. The later tables call the naming functions directly.
 */
#include <gtest/gtest.h>

#include "core/text.h"
#include "core/track_plan.h"

namespace sonivera {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefaultNaming = "{nn} - {title}";

// An edit with one track per title, 1000 frames each; titles starting with
// "!" are left out (the "!" removed).
RecordingEdit edit_with_titles(const std::vector<std::string>& titles) {
  RecordingEdit e;
  for (size_t i = 0; i < titles.size(); ++i) {
    TrackMeta meta;
    meta.title = titles[i];
    if (meta.title.starts_with("!")) {
      meta.title.erase(0, 1);
      meta.drop = true;
    }
    // The first track has no split of its own, its data is the head. Track i starts at frame i *
    // 1000, and the last one runs to the length the caller passes.
    if (i == 0) {
      e.head = meta;
    } else {
      e.splits.push_back({i * 1000, SplitState::Confirmed, std::nullopt, meta});
    }
  }
  return e;
}

std::vector<std::string> stems(const std::vector<PlannedTrack>& plan) {
  std::vector<std::string> out;
  for (const auto& p : plan) out.push_back(p.stem);
  return out;
}

TEST(TrackPlan, NumbersNamesAndRanges) {
  // Tracks start at 0, 1000, 2000 and 3000. The silence 2900..3100 lies across the last split, so
  // it trims the end of one track and the start of the next. "Gone" takes no number, which makes
  // the untitled track number 2 of 3.
  RecordingEdit e = edit_with_titles({"  Intro ", "!Gone", "", "Outro"});
  e.silences.push_back({2900, 3100, false});
  const auto plan = plan_tracks(e, 4000, "Live", kDefaultNaming);
  const std::vector<PlannedTrack> expected = {
      {"Intro", "01 - Intro", 1, 3, 0, 1000},
      {"Track 2", "02 - Track 2", 2, 3, 2000, 2900},
      {"Outro", "03 - Outro", 3, 3, 3100, 4000},
  };
  EXPECT_EQ(plan, expected);
}

TEST(TrackPlan, NumberWidthFollowsTheCount) {
  struct Case { size_t tracks; std::string first, last; };
  const Case cases[] = {{1, "01", "01"}, {9, "01", "09"}, {99, "01", "99"}, {100, "001", "100"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tracks);
    // Empty titles give untitled tracks that are still kept. With kFrameMax as the length no split
    // falls past the end, so all c.tracks tracks are planned. Numbers have at least two digits,
    // and the hundredth track widens every number to three.
    const auto plan = plan_tracks(edit_with_titles(std::vector<std::string>(c.tracks)), kFrameMax, "s", "{nn}");
    ASSERT_EQ(plan.size(), c.tracks);
    EXPECT_EQ(plan.front().stem, c.first);
    EXPECT_EQ(plan.back().stem, c.last);
    EXPECT_EQ(plan.back().count, c.tracks);
  }
}

TEST(TrackPlan, NothingKeptGivesAnEmptyPlan) {
  EXPECT_TRUE(plan_tracks(edit_with_titles({"!a", "!b"}), kFrameMax, "s", kDefaultNaming).empty());
}

TEST(TrackPlan, StemsAreUnique) {
  struct Case {
    const char* name;
    std::vector<std::string> titles;
    std::string naming;
    std::vector<std::string> stems;
  };
  // Stems clash when they are equal after case folding: "Straße" and "STRASSE" both fold to
  // "strasse". The suffix starts at the track's own number and counts up past taken ones: the
  // third "X" tries (3), finds it used and becomes "X (4)", although (2) is free. A title that
  // already ends in a suffix gets a second one.
  const Case cases[] = {
      {"no placeholders: numbered after the track", {"a", "b", "c"}, "Set", {"Set", "Set (2)", "Set (3)"}},
      {"numbers keep titles apart", {"Intro", "INTRO"}, "{nn} - {title}", {"01 - Intro", "02 - INTRO"}},
      {"ASCII case", {"Intro", "INTRO"}, "{title}", {"Intro", "INTRO (2)"}},
      {"Unicode case", {"Ärger", "äRGER"}, "{title}", {"Ärger", "äRGER (2)"}},
      {"full case folding", {"Straße", "STRASSE"}, "{title}", {"Straße", "STRASSE (2)"}},
      {"a suffixed stem is checked again", {"A", "A (2)", "A"}, "{title}", {"A", "A (2)", "A (3)"}},
      {"counting on past a taken number", {"X", "X (3)", "X"}, "{title}", {"X", "X (3)", "X (4)"}},
      {"a later title equal to an earlier suffix", {"B", "B", "B (2)"}, "{title}", {"B", "B (2)", "B (2) (3)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stems(plan_tracks(edit_with_titles(c.titles), kFrameMax, "src", c.naming)), c.stems);
  }
}

TEST(TrackPlan, PlaceholdersAreFilledInOnePass) {
  struct Case {
    std::string naming;
    std::string title;
    std::string stem;
  };
  // Text put in for a placeholder is not searched again, so braces in a title survive. Unknown
  // names and lone braces stay as typed; in "{{n}}" only the inner {n} is replaced.
  const Case cases[] = {
      {"{source} {n}. {title}", "Song", "Live 1. Song"},
      {"{n}-{nn}", "Song", "1-01"},
      {"{title}", "{source} and {n}", "{source} and {n}"},  // typed braces stay
      {"{nn} {title}", "{nn}", "01 {nn}"},
      {"{x} {n} {", "Song", "{x} 1 {"},
      {"{{n}}", "Song", "{1}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.naming + " / " + c.title);
    const auto plan = plan_tracks(edit_with_titles({c.title}), kFrameMax, "Live", c.naming);
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].stem, c.stem);
  }
}

TEST(TrackPlan, LongStemsFitTheFileNameLimit) {
  // 180 characters of four UTF-8 bytes each are 360 UTF-16 units and 720
  // bytes: too long for either kind of file system.
  std::string emoji;
  for (int i = 0; i < 200; ++i) emoji += "\U0001F3B5";
  const auto plan = plan_tracks(edit_with_titles({emoji, emoji}), kFrameMax, "s", "{title}");
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[0].stem.size(), 248u);  // 62 characters: the 63rd would pass 250 bytes
  EXPECT_LE(plan[1].stem.size(), kMaxStemUtf16);
  // The suffix has to fit too: 248 bytes plus the four of " (2)" would make 252, so this stem
  // keeps fewer characters of the title.
  EXPECT_TRUE(plan[1].stem.ends_with(" (2)"));
  EXPECT_LE(utf16_length(plan[1].stem), kMaxStemUtf16);
  EXPECT_EQ(utf8_lossy(plan[1].stem), plan[1].stem);  // never cut inside a character
  EXPECT_NE(case_fold(plan[0].stem), case_fold(plan[1].stem));
}

TEST(SanitizeFileName, Table) {
  struct Case { std::string in, out; };
  // Forbidden characters become "_" before dots and white space are trimmed from the ends:
  // "../../etc/passwd" turns into ".._.._etc_passwd" and then loses its first two dots. A reserved
  // name gets its "_" before the extension. The bell and del literals are split because a hex
  // escape would swallow the letters after it.
  const Case cases[] = {
      {"AC/DC: Live?", "AC_DC_ Live_"},
      {"..Intro..", "Intro"},
      {" . . ", "untitled"},
      {"", "untitled"},
      {"two\twords", "two_words"},
      {std::string(200, 'a'), std::string(180, 'a')},
      // 180 two-byte letters would be 360 bytes, beyond what Linux file
      // systems allow in a name: the stem stops at 250 bytes.
      {[] { std::string s; for (int i = 0; i < 200; ++i) s += "é"; return s; }(),
       [] { std::string s; for (int i = 0; i < 125; ++i) s += "é"; return s; }()},
      {"a\"b*c<d>e\\f|g", "a_b_c_d_e_f_g"},
      {"bell\x07" "del\x7f" "c1\u0085", "bell_del_c1_"},
      {"\u00a0 Title \u3000", "Title"},
      {"../../etc/passwd", "_.._etc_passwd"},
      {"..", "untitled"},
      {"x\xff", "x\uFFFD"},
      // device names the target systems reserve
      {"CON", "CON_"},
      {"con", "con_"},
      {"Nul.live", "Nul_.live"},
      {"aux .x", "aux_ .x"},
      {"COM1", "COM1_"},
      {"lpt9", "lpt9_"},
      {"COM0", "COM0"},
      {"COM10", "COM10"},
      {"CONSOLE", "CONSOLE"},
      {"A CON", "A CON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(sanitize_file_name(c.in), c.out);
  }
}

TEST(RenamedRecordingPath, Table) {
  struct Case {
    fs::path recording;
    std::string typed;
    std::optional<fs::path> renamed;
  };
  // The typed name is cleaned first, so "../up" cannot leave the folder. The last extension is
  // kept with its case, and a name like ".hidden" has none. No path comes back when the name stays
  // the same or the recording has no file name.
  const Case cases[] = {
      {"/music/Live.mp3", "Live", std::nullopt},
      {"/music/Live.mp3", "live", fs::path("/music/live.mp3")},
      {"/music/Live.mp3", "Set: 2", fs::path("/music/Set_ 2.mp3")},
      {"/music/Live.MP3", "New", fs::path("/music/New.MP3")},
      {"/music/a.b.wav", "c", fs::path("/music/c.wav")},
      {"/music/Live", "New", fs::path("/music/New")},
      {"/music/.hidden", "x", fs::path("/music/x")},
      {"/music/Live.mp3", "../up", fs::path("/music/_up.mp3")},
      {"/music/Live.mp3", "", fs::path("/music/untitled.mp3")},
      {"Live.mp3", "Set", fs::path("Set.mp3")},
      {"/music/", "x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recording.string() + " <- " + c.typed);
    EXPECT_EQ(renamed_recording_path(c.recording, c.typed), c.renamed);
  }
}

TEST(ExportFolder, NextToTheRecordingNamedAfterItsStem) {
  struct Case {
    fs::path recording;
    std::optional<fs::path> folder;
  };
  // A name that only starts with a dot has no extension, so ".wav" is its own stem. In "..mp3" the
  // stem is "." and in "...mp3" it is "..".
  const Case cases[] = {
      {"/music/Live 2024.mp3", fs::path("/music/Live 2024")},
      {"/music/archive.tar.wav", fs::path("/music/archive.tar")},
      {"/music/.wav", fs::path("/music/.wav")},
      {"Live.mp3", fs::path("Live")},
      {"/music/", std::nullopt},
      {"", std::nullopt},
      {"/music/..", std::nullopt},
      // these stems would name the recordings folder itself or its parent
      {"/music/..mp3", std::nullopt},
      {"/music/...mp3", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recording.string());
    EXPECT_EQ(export_folder(c.recording), c.folder);
  }
}

}  // namespace
}  // namespace sonivera
