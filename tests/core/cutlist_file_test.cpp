/*
 * Pins down the JSON form of a cut list and the way it is stored in a folder. One sample exists
 * twice, as text and as a value built in code, and writing, reading, load and save are compared
 * with that pair. The parsing tests work on strings alone, while the storage tests run in
 * temporary folders. There a cut list may lie under the current name or a legacy one: load prefers
 * the current name, and save writes it and then removes the legacy file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/cutlist.h"
#include "support/temp_dir.h"

namespace sonivera {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

// The expected output to the byte, with no newline at the end. Some defaults are left out, such as
// "keep" in the first silence and "track" in the second split, while "detect" and "export" appear
// although example_cutlist never sets them.
const char* const kExample = R"({
  "version": 1,
  "export": {
    "naming": "{nn} - {title}",
    "profile": {
      "kind": "original"
    },
    "normalize": {
      "mode": "off"
    },
    "video": {
      "kind": "mp4",
      "crf": 18
    }
  },
  "recordings": {
    "live.mp3": {
      "status": "InProgress",
      "detect": {
        "threshold_db": -45.0,
        "min_silence_secs": 1.5,
        "min_track_secs": 30.0
      },
      "detected": true,
      "head": {
        "title": "Intro"
      },
      "splits": [
        {
          "at": 2205000,
          "state": "Confirmed",
          "silence_secs": 2.4,
          "track": {
            "drop": true
          }
        },
        {
          "at": 4851000,
          "state": "Suggested",
          "silence_secs": 1.6
        }
      ],
      "silences": [
        {
          "start": 0,
          "end": 33075
        },
        {
          "start": 2163105,
          "end": 2246895,
          "keep": true
        },
        {
          "start": 4826745,
          "end": 4875255
        }
      ],
      "silences_detected": true
    }
  }
})";

// Must describe the same data as kExample, so change both together. Version, export settings and
// detect are not set here, which ties their defaults to the values in that text, such as -45 dB,
// 1.5 s and 30 s.
Cutlist example_cutlist() {
  Cutlist c;
  RecordingEdit& e = c.entry("live.mp3");
  e.status = RecordingStatus::InProgress;
  e.detected = true;
  e.head.title = "Intro";
  e.splits = {{2205000, SplitState::Confirmed, 2.4f, {"", true}}, {4851000, SplitState::Suggested, 1.6f, {}}};
  e.silences = {{0, 33075, false}, {2163105, 2246895, true}, {4826745, 4875255, false}};
  e.silences_detected = true;
  return c;
}

TEST(CutlistFile, WritesTheExampleByteForByte) {
  EXPECT_EQ(cutlist_to_json(example_cutlist()), kExample);
  auto back = cutlist_from_json(kExample);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, example_cutlist());
}

TEST(CutlistFile, EmptyCutlistWritesEmptyRecordings) {
  std::string text = cutlist_to_json(Cutlist{});
  // Only the tail is compared, so the export settings do not matter here.
  EXPECT_TRUE(text.ends_with("  },\n  \"recordings\": {}\n}")) << text;
}

// kFrameMax is 2^64 - 1. Passing integers through a double on the way in or out would round both
// it and kFrameMax - 1 to 2^64, so they must stay integers throughout.
TEST(CutlistFile, ExtremesRoundTripExactly) {
  Cutlist c;
  c.version = 7;
  RecordingEdit& e = c.entry("a.wav");
  e.silences = {{5, kFrameMax, false}};
  e.splits = {{kFrameMax - 1, SplitState::Suggested, std::nullopt, {" ", false}}};
  std::string text = cutlist_to_json(c);
  EXPECT_NE(text.find("\"end\": 18446744073709551615"), std::string::npos);
  EXPECT_NE(text.find("\"version\": 7,"), std::string::npos);
  EXPECT_NE(text.find("\"title\": \" \""), std::string::npos);  // white space alone is no default title
  auto back = cutlist_from_json(text);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, c);
  EXPECT_EQ(cutlist_to_json(*back), text);
}

// Byte order puts B (0x42) before a (0x61) and b (0x62), and the two-byte UTF-8 letter, which
// starts with 0xC3, last. Bytes must compare as unsigned, or that name would come first.
TEST(CutlistFile, KeysAreOrderedByBytes) {
  Cutlist c;
  c.entry("b.mp3");
  c.entry("\xc3\xa9.mp3");
  c.entry("B.mp3");
  c.entry("a.mp3");
  std::vector<std::string> order;
  for (const auto& [k, v] : c.recordings) order.push_back(k);
  EXPECT_EQ(order, (std::vector<std::string>{"B.mp3", "a.mp3", "b.mp3", "\xc3\xa9.mp3"}));
}

// The reader accepts unknown keys, null for an absent optional, whole numbers for floats, a
// variant written as {"Done": null}, a struct written as an array of its fields in order, and a
// missing export block.
TEST(CutlistFile, LenientInputsLoadAndNormaliseOnSave) {
  const char* text = R"({"recordings": {
      "x.mp3": {"detect": {"threshold_db": -45, "min_silence_secs": 2, "min_track_secs": 10},
                "head": {}, "notes": [1, 2], "status": {"Done": null},
                "splits": [[10, "Confirmed", null], {"at": 3, "state": "Suggested", "silence_secs": null, "track": {}}]},
      "x.mp3": {"status": "Flagged"},
      "y.mp3": ["Todo"]
    }, "version": 2})";
  auto c = cutlist_from_json(text);
  ASSERT_TRUE(c.ok()) << c.error().text();
  EXPECT_EQ(c->version, 2u);
  EXPECT_EQ(c->export_settings, ExportSettings{});
  // A repeated recording name is accepted and counts once, whereas a repeated field such as
  // version is an error in the malformed cases below.
  ASSERT_EQ(c->recordings.size(), 2u);
  EXPECT_EQ(c->recordings.at("x.mp3").status, RecordingStatus::Flagged);  // the later entry wins

  // The same x.mp3 entry without its repeat, because in the first text the later entry replaced
  // it.
  auto d = cutlist_from_json(R"({"version": 1, "recordings": {"x.mp3": {"detect": {"threshold_db": -45,
      "min_silence_secs": 2, "min_track_secs": 10}, "head": {}, "notes": [1, 2], "status": {"Done": null},
      "splits": [[10, "Confirmed", null], {"at": 3, "state": "Suggested", "silence_secs": null, "track": {}}]}}})");
  ASSERT_TRUE(d.ok()) << d.error().text();
  const RecordingEdit& e = d->recordings.at("x.mp3");
  EXPECT_EQ(e.status, RecordingStatus::Done);
  EXPECT_EQ(e.detect, (DetectParams{-45.0f, 2.0f, 10.0f}));
  ASSERT_EQ(e.splits.size(), 2u);
  EXPECT_EQ(e.splits[0], (Split{3, SplitState::Suggested, std::nullopt, {}}));  // sorted back into order
  EXPECT_EQ(e.splits[1], (Split{10, SplitState::Confirmed, std::nullopt, {}}));
  // Saving a hand-written file changes its text: the unknown key is lost, an empty head and null
  // lengths disappear, and -45 becomes -45.0.
  std::string saved = cutlist_to_json(*d);
  EXPECT_EQ(saved.find("notes"), std::string::npos);
  EXPECT_EQ(saved.find("head"), std::string::npos);
  EXPECT_EQ(saved.find("\"silence_secs\""), std::string::npos);
  EXPECT_NE(saved.find("\"threshold_db\": -45.0,"), std::string::npos);
  EXPECT_NE(saved.find("\"status\": \"Done\""), std::string::npos);
}

// Taken by start, 200-400 overlaps 100-300 and is trimmed to 300-400, so the earlier silence stays
// whole with its keep flag. The empty 700-700 is dropped. Loaded silences thus end up in order and
// without overlap.
TEST(CutlistFile, HandEditedSilencesAreRestoredToOrder) {
  auto c = cutlist_from_json(R"({"version": 1, "recordings": {"a.wav": {"silences": [
      {"start": 500, "end": 600}, {"start": 100, "end": 300, "keep": true}, {"start": 200, "end": 400},
      {"start": 700, "end": 700}]}}})");
  ASSERT_TRUE(c.ok()) << c.error().text();
  EXPECT_EQ(c->recordings.at("a.wav").silences,
            (std::vector<Silence>{{100, 300, true}, {300, 400, false}, {500, 600, false}}));
}

TEST(CutlistFile, MalformedInputsGiveExactMessages) {
  struct Case { std::string_view text; std::string_view error; };
  const std::string rec = R"({"version": 1, "recordings": {"a": )";
  // Columns count from 1 and tell how far reading got: {"recordings": {}} has 18 characters, and
  // the missing version is noticed only at its closing brace. Column 0 means that nothing was
  // read. A byte order mark is refused, not skipped.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xef\xbb\xbf{\"version\": 1, \"recordings\": {}}", "expected value at line 1 column 1"},
      {"{\"version\": 1, \"recordings\": {}}\n}", "trailing characters at line 2 column 1"},
      {"{\"recordings\": {}}", "missing field `version` at line 1 column 18"},
      {"{\"version\": 1}", "missing field `recordings` at line 1 column 14"},
      {"{\"version\": 1, \"version\": 1, \"recordings\": {}}", "duplicate field `version` at line 1 column 24"},
      {"{\"version\": -1, \"recordings\": {}}", "invalid value: integer `-1`, expected u32 at line 1 column 14"},
      {"{\"version\": 1, \"recordings\": []}", "invalid type: sequence, expected a map at line 1 column 29"},
      {"[1]", "invalid length 1, expected struct Cutlist with 3 elements at line 1 column 3"},
      {"null", "invalid type: null, expected struct Cutlist at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto r = cutlist_from_json(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().text(), c.error) << c.text;
  }
  // Errors inside a recording: the column is where reading stopped, just
  // after `marker` (for a wrong container, just before it).
  struct RecCase { std::string body; std::string_view marker; std::string_view message; };
  const RecCase rec_cases[] = {
      {R"({"splits": [{"at": 1, "state": "confirmed"}]})", R"("confirmed")",
       "unknown variant `confirmed`, expected `Suggested` or `Confirmed`"},
      {R"({"splits": [{"at": 1.0, "state": "Confirmed"}]})", "1.0", "invalid type: floating point `1.0`, expected u64"},
      {R"({"splits": [{"at": -1, "state": "Confirmed"}]})", "-1", "invalid value: integer `-1`, expected u64"},
      {R"({"splits": [{"state": "Confirmed"}]})", R"({"state": "Confirmed"})", "missing field `at`"},
      {R"({"splits": [[1]]})", "[1]", "invalid length 1, expected struct Split with 4 elements"},
      {R"({"status": "Later"})", R"("Later")",
       "unknown variant `Later`, expected one of `Todo`, `InProgress`, `Done`, `Flagged`, `Exported`"},
      {R"({"status": 3})", "3", "expected value"},
      {R"({"detect": {"threshold_db": -45}})", R"({"threshold_db": -45})", "missing field `min_silence_secs`"},
      {R"({"detect": {"threshold_db": 1e39, "min_silence_secs": 1, "min_track_secs": 1}})", "1e39",
       "invalid value: floating point `1000000000000000000000000000000000000000.0`, expected f32"},
      {R"({"splits": {}})", R"("splits": )", "invalid type: map, expected a sequence"},
      {R"({"detected": "yes"})", R"("yes")", "invalid type: string \"yes\", expected a boolean"},
      {R"({"head": {"title": 5}})", R"("title": 5)", "invalid type: integer `5`, expected a string"},
      {R"({"silences": [{"start": 1}]})", R"({"start": 1})", "missing field `end`"},
      {R"("x")", R"("x")", "invalid type: string \"x\", expected struct RecordingEdit"},
  };
  for (const auto& c : rec_cases) {
    std::string text = rec + c.body + "}}";
    // The offset counts from zero, so adding the marker's length gives the one-based column of its
    // last character. For the body "x" the marker starts at offset 35 and is 3 long, which makes
    // column 38. The first match counts, so a marker must not occur earlier in the text; a bare 1
    // would hit the version.
    size_t column = text.find(c.marker) + c.marker.size();
    auto r = cutlist_from_json(text);
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error().text(), std::string(c.message) + " at line 1 column " + std::to_string(column)) << c.body;
  }
}

TEST(CutlistFile, MissingFolderFileLoadsDefaultAndWritesNothing) {
  TempDir dir;
  auto c = Cutlist::load(dir.path());
  ASSERT_TRUE(c.ok()) << c.error().text();
  EXPECT_EQ(*c, Cutlist{});
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(CutlistFile, SaveWritesTheFileAndMovesTheLegacyOne) {
  TempDir dir;
  write_text(dir / "verbolan.cutlist.json", kExample);
  auto c = Cutlist::load(dir.path());
  ASSERT_TRUE(c.ok()) << c.error().text();
  EXPECT_EQ(*c, example_cutlist());
  // Load has read the legacy file, the only one there. It is the save that creates the current
  // file and removes the old one.
  ASSERT_TRUE(c->save(dir.path()).ok());
  EXPECT_EQ(read_text(dir / "sonivera.cutlist.json"), kExample);
  EXPECT_FALSE(std::filesystem::exists(dir / "verbolan.cutlist.json"));
  // Only the cut list itself remains: no temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(CutlistFile, CurrentFileWinsOverLegacyAndLegacyIsDeletedOnSave) {
  TempDir dir;
  Cutlist current;
  // Version 3 tells the two files apart, as the legacy text has version 1. The save deletes the
  // legacy file even though load did not use it.
  current.version = 3;
  write_text(dir / "sonivera.cutlist.json", cutlist_to_json(current));
  write_text(dir / "verbolan.cutlist.json", kExample);
  auto c = Cutlist::load(dir.path());
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->version, 3u);
  ASSERT_TRUE(c->save(dir.path()).ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "verbolan.cutlist.json"));
}

// The legacy file stands in only for a current one that does not exist. If other failures fell
// back too, older data would be loaded without a word.
TEST(CutlistFile, UnreadableCurrentNameFailsEvenWithAGoodLegacyFile) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sonivera.cutlist.json");
  write_text(dir / "verbolan.cutlist.json", kExample);
  auto c = Cutlist::load(dir.path());
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().text(), "Is a directory (os error 21)");
}

TEST(CutlistFile, ACutListNameThatIsNotARegularFileFailsAtOnce) {
  // A FIFO would block the open for ever, a device would be read until the
  // memory runs out.
  struct Case {
    const char* name;
    std::string_view file;
    bool fifo;
  };
  // The legacy name needs the same check, since load opens that file when the current one is
  // missing.
  for (const Case& c : {Case{"FIFO", kCutlistFileName, true}, Case{"link to a device", kCutlistFileName, false},
                        Case{"legacy FIFO", kLegacyCutlistFileName, true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir / c.file;
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else {
      std::filesystem::create_symlink("/dev/zero", path);
    }
    auto loaded = Cutlist::load(dir.path());
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().text(), path.string() + " is not a regular file");
  }
}

TEST(CutlistFile, FailedSaveLeavesThePreviousFileIntact) {
  TempDir dir;
  ASSERT_TRUE(example_cutlist().save(dir.path()).ok());
  // A folder in place of the target makes the rename fail after the write.
  TempDir other;
  std::filesystem::create_directory(other / "sonivera.cutlist.json");
  write_text(other / "sonivera.cutlist.json" / "keep", "x");
  auto st = Cutlist{}.save(other.path());
  ASSERT_FALSE(st.ok());
  // The iterator does not descend, so "keep" is not counted and the one entry is the folder
  // itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(other.path()), {}), 1);  // no temporary left

  auto missing = Cutlist{}.save(dir / "no-such-folder");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_text(dir / "sonivera.cutlist.json"), kExample);
}

// Save must put the new file in place before it removes the legacy one, so that a failed removal
// costs no edits. An error from save therefore does not prove that nothing was written.
TEST(CutlistFile, UndeletableLegacyFileFailsTheSaveAfterWriting) {
  TempDir dir;
  std::filesystem::create_directory(dir / "verbolan.cutlist.json");
  write_text(dir / "verbolan.cutlist.json" / "x", "x");  // a non-empty folder cannot be removed
  auto st = example_cutlist().save(dir.path());
  ASSERT_FALSE(st.ok());
  // The text and number come from the system: 39 is ENOTEMPTY on Linux, and other platforms number
  // it differently.
  EXPECT_EQ(st.error().text(), "Directory not empty (os error 39)");
  EXPECT_EQ(read_text(dir / "sonivera.cutlist.json"), kExample);
}

}  // namespace
}  // namespace sonivera
