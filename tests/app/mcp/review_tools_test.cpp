/*
 * Runs set_tracks, paste_tracklist and set_status in this process and compares what they store
 * with what they answer. Most tests start from Take, whose cut list is written before the tool is
 * called, and read the result back from disk. Track 1 keeps its title in the edit's head and every
 * later track in the split that opens it, so track n is splits[n - 2]. Refused calls are also
 * checked for leaving the file as it was.
 */
#include "app/mcp/review_tools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cutlist.h"
#include "core/file_stamp.h"
#include "core/json_reader.h"
#include "support/agent_env.h"
#include "support/tool_answers.h"
#include "support/wav_fixture.h"

namespace sonivera {
namespace {

namespace fs = std::filesystem;
using json::Array;
using json::Object;
using json::Value;
using testing::AgentEnv;
using testing::at;
using testing::call;
using testing::error_of;

// 16 kHz, 60 s long, reviewed as six tracks (five splits, every 10 s) with
// the titles "a" to "f"; track 3 is left out.
struct Take {
  // Has to come first, since the two paths below are initialised from it.
  AgentEnv env;
  fs::path path = testing::tone_wav(env.recordings() / "take.wav", 60, 1, 16000);
  fs::path cutlist_file = env.recordings() / kCutlistFileName;

  Take() {
    Cutlist cutlist;
    RecordingEdit& edit = cutlist.entry("take.wav");
    // Marked as detected, so that the tools work on the splits given here and do not look for
    // silences in the steady tone.
    edit.detected = edit.silences_detected = true;
    edit.head.title = "a";
    // At 16000 frames a second, k * 160000 is k times 10 s. k = 1 gives the title "b" at 10 s and
    // k = 5 gives "f" at 50 s.
    for (uint64_t k = 1; k <= 5; ++k)
      edit.splits.push_back({k * 160000, SplitState::Confirmed, std::nullopt, {std::string(1, char('a' + k)), false}});
    // splits[1] opens track 3, the one titled "c".
    edit.splits[1].track.drop = true;
    EXPECT_TRUE(cutlist.save(path.parent_path()));
  }
  // Loads from disk on each call, so it shows what was saved and not what a tool held in memory.
  RecordingEdit stored() const { return Cutlist::load(path.parent_path())->recordings.at("take.wav"); }
  // Each track's title, and "-" after a left-out one.
  std::string titles() const {
    // The untouched recording reads "a|b|c-|d|e|f".
    const RecordingEdit edit = stored();
    std::string out = edit.head.title + (edit.head.drop ? "-" : "");
    for (const Split& split : edit.splits) out += "|" + split.track.title + (split.track.drop ? "-" : "");
    return out;
  }
};

// For literals in this file only: the result is dereferenced without a check, so the text has to
// be valid JSON.
Value parsed(std::string_view text) { return *json::parse(text); }

TEST(SetTracks, TitlesTrimmedAndLeavesOutOrPutsBackByTrackNumber) {
  struct Case {
    const char* tracks;
    std::string titles;
  };
  // Titles are trimmed, and an empty one clears the title. A title or keep of the wrong type is
  // passed over like an unknown key, and the call still succeeds.
  const std::vector<Case> cases = {
      {R"([])", "a|b|c-|d|e|f"},
      {R"([{"track":2,"title":"  Opening \n"},{"track":3,"keep":true}])", "a|Opening|c|d|e|f"},
      {R"([{"track":6,"title":"","keep":false},{"track":1,"title":" "}])", "|b|c-|d|e|-"},
      {R"([{"track":4,"title":5,"keep":"no","more":1}])", "a|b|c-|d|e|f"},
      // The later element wins.
      {R"([{"track":2,"title":"x"},{"track":2,"title":"y"}])", "a|y|c-|d|e|f"},
  };
  for (const Case& c : cases) {
    // A new recording for each case, so that no case starts from another's titles.
    Take fresh;
    const Value answer = call("set_tracks", at(fresh.path, {{"tracks", parsed(c.tracks)}}));
    EXPECT_EQ(fresh.titles(), c.titles) << c.tracks;
    // The answer lists all six tracks, the left-out ones too.
    EXPECT_EQ(answer.find("tracks")->as_array().size(), 6u) << c.tracks;
  }
}

TEST(SetTracks, AnyBadElementWritesNoneOfThem) {
  Take take;
  struct Case {
    Object arguments;
    std::string error;
  };
  // A track number has to be an integer literal, so 2.0 and "2" fail, and it has to lie from 1 to
  // 6. Two cases put a valid element before the bad one, which shows that nothing is saved until
  // all of them have passed.
  const std::vector<Case> cases = {
      {{}, "tracks is required"},
      {{{"tracks", Object{}}}, "tracks is required"},
      {{{"tracks", parsed(R"([{"track":2,"title":"x"},{"track":2.0}])")}}, "each track needs its number"},
      {{{"tracks", parsed(R"([{"track":-1}])")}}, "each track needs its number"},
      {{{"tracks", parsed(R"([{"track":"2"}])")}}, "each track needs its number"},
      {{{"tracks", parsed(R"([{"title":"x"}])")}}, "each track needs its number"},
      {{{"tracks", parsed(R"([{"track":2,"title":"x"},{"track":7}])")}}, "no track 7: it has 6"},
      {{{"tracks", parsed(R"([{"track":0}])")}}, "no track 0: it has 6"},
  };
  const std::string bytes = testing::read_text(take.cutlist_file);
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(testing::call_result("set_tracks", at(take.path, c.arguments))), c.error);
    EXPECT_EQ(testing::read_text(take.cutlist_file), bytes) << c.error;
  }
}

TEST(SetTracks, CountsTracksOfAFirstDetection) {
  AgentEnv env;
  // Detected on first use: three tracks of 35 s parted by 3 s of silence.
  const fs::path path = testing::tones_and_gaps_wav(env.recordings() / "take.wav", {35, 35, 35}, 3);
  // The count of 3 comes from a detection made during this very call. As the call fails, the
  // detection is not saved either.
  EXPECT_EQ(error_of(testing::call_result("set_tracks", at(path, {{"tracks", parsed(R"([{"track":4}])")}}))),
            "no track 4: it has 3");
  EXPECT_FALSE(fs::exists(env.recordings() / kCutlistFileName));
  call("set_tracks", at(path, {{"tracks", parsed(R"([{"track":3,"title":"Last"}])")}}));
  const auto edit = Cutlist::load(env.recordings())->recordings.at("take.wav");
  // Three tracks mean two splits, and the last of them carries track 3's title.
  ASSERT_EQ(edit.splits.size(), 2u);
  EXPECT_EQ(edit.splits[1].track.title, "Last");
}

TEST(PasteTracklist, TitlesTheKeptTracksInOrder) {
  struct Case {
    const char* text;
    uint64_t set;
    uint64_t read;
    std::string titles;
  };
  // Leading numbers, times and blank lines are not part of a title. The left-out track "c" is
  // skipped and takes none. In the second case seven titles are read but only five set, one for
  // each kept track.
  const std::vector<Case> cases = {
      // Four titles for five kept tracks: the last kept one keeps its own.
      {"1. One (3:12)\n2. Two\n\n3) Three 4:05\nFour", 4, 4, "One|Two|c-|Three|Four|f"},
      {"A\nB\nC\nD\nE\nF\nG", 5, 7, "A|B|c-|C|D|E"},
  };
  for (const Case& c : cases) {
    Take take;
    const Value answer = call("paste_tracklist", at(take.path, {{"text", c.text}}));
    EXPECT_EQ(take.titles(), c.titles) << c.text;
    EXPECT_EQ(answer.find("titles_set")->as_number(), json::Number::of_u64(c.set)) << c.text;
    EXPECT_EQ(answer.find("titles_in_tracklist")->as_number(), json::Number::of_u64(c.read)) << c.text;
    EXPECT_EQ(answer.find("tracks")->as_array().size(), 6u);
  }
}

TEST(PasteTracklist, ATextWithoutTitlesIsRefusedBeforeTheRecordingIsRead) {
  AgentEnv env;
  const fs::path path = testing::tone_wav(env.recordings() / "take.wav", 1, 1, 8000);
  struct Case {
    Object arguments;
    std::string error;
  };
  // The last text has three lines, but once numbers and times are taken off nothing is left to use
  // as a title.
  const std::vector<Case> cases = {
      {{}, "text is required"},
      {{{"text", " \n "}}, "text is required"},
      {{{"text", 12}}, "text is required"},
      {{{"text", "1.\n2:30\n3) 4:05 – 5:10"}}, "the tracklist has no titles in it"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(testing::call_result("paste_tracklist", at(path, c.arguments))), c.error);
  EXPECT_FALSE(fs::exists(env.recordings() / kCutlistFileName));
  // No cache folder means that no scan was made: the text is judged first, and a bad one costs no
  // decoding.
  EXPECT_FALSE(fs::exists(env.root() / "cache"));
}

TEST(SetStatus, StoresTheStatusOnceAndAnswersItsText) {
  Take take;
  std::vector<fs::path> published;
  // Declared after the list it writes to, so it is gone before the list is.
  ScopedFolderPublisher spy([&](const fs::path& folder) { published.push_back(folder); });
  // The path and the status are both trimmed and the status is matched without regard to case; the
  // answer shows the cleaned forms.
  const Value answer = call("set_status", {{"path", " " + take.path.string()}, {"status", " Done "}});
  EXPECT_EQ(hearthframe::mcp::json_text(answer),
            R"({"path":")" + take.path.string() + R"(","status":"done"})");
  EXPECT_EQ(take.stored().status, RecordingStatus::Done);
  const std::string bytes = testing::read_text(take.cutlist_file);
  const auto stamp = file_stamp(take.cutlist_file);
  // Setting the status it already has must not touch the file, which the stamp shows even where
  // the bytes would be equal.
  call("set_status", at(take.path, {{"status", "done"}}));
  EXPECT_EQ(testing::read_text(take.cutlist_file), bytes);
  EXPECT_EQ(file_stamp(take.cutlist_file), stamp);
  // Neither call published the folder: a status is stored in the cut list alone.
  EXPECT_TRUE(published.empty());

  for (const char* status : {"exported", "finished"}) {
    EXPECT_EQ(error_of(testing::call_result("set_status", at(take.path, {{"status", status}}))),
              "status is todo, in_progress, done or flagged, not " + std::string(status));
  }
  EXPECT_EQ(error_of(testing::call_result("set_status", at(take.path, {{"status", true}}))), "status is required");
  // The refused values left the earlier status in place.
  EXPECT_EQ(take.stored().status, RecordingStatus::Done);
}

}  // namespace
}  // namespace sonivera
