/*
 * Covers listing a folder, detecting splits, describing a recording, the matching of tool names,
 * and the choice of when to publish a folder. Most tests save a cut list by hand, call a tool and
 * then compare the answer with the list as it is on disk. Recordings made by two_piece_take have
 * one silence to find, so one suggested split is what detection gives when nothing confirmed is
 * near. Only the changes that others should hear of lead to publishing; looking and detecting do
 * not.
 */
#include "app/mcp/folder_tools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/mcp/tool_calls.h"
#include "core/cutlist.h"
#include "core/file_stamp.h"
#include "hearthframe/mcp/mcp_server.h"
#include "support/agent_env.h"
#include "support/tool_answers.h"
#include "support/wav_fixture.h"

namespace sonivera {
namespace {

namespace fs = std::filesystem;
using hearthframe::mcp::ToolErr;
using hearthframe::mcp::ToolOk;
using hearthframe::mcp::ToolResult;
using json::Object;
using json::Value;
using testing::AgentEnv;
using testing::at;
using testing::call;
using testing::error_of;

// A take of two pieces parted by 3 s of silence, split at 47.625 s.
fs::path two_piece_take(const fs::path& path) { return testing::tones_and_gaps_wav(path, {46.125, 46.125}, 3); }

std::string names_of(const Value& listed) {
  std::string names;
  for (const Value& entry : listed.find("recordings")->as_array()) names += entry.find("name")->as_string() + " ";
  return names;
}

TEST(ListRecordings, ListsTheWindowsLastFolderWithoutTouchingAnyRecording) {
  AgentEnv env;
  const fs::path dir = env.recordings();
  // The files are empty, so the listing can rest only on their names and on the cut list. The "._"
  // file and the text file must not appear.
  for (const char* name : {"b.wav", "A.mp3", "._take.wav", "clip.MOV", "notes.txt"}) testing::write_text(dir / name, "");
  Cutlist cutlist;
  cutlist.export_settings.profile = Profile::flac();
  RecordingEdit& opened = cutlist.entry("b.wav");
  opened.detected = true;
  opened.status = RecordingStatus::Done;
  opened.splits = {{10, SplitState::Confirmed, std::nullopt, {}}, {20, SplitState::Suggested, 1.5f, {}},
                   {30, SplitState::Suggested, 2.0f, {}}};
  // An entry without a file, and one for a file that is passed over: being in the cut list does
  // not bring a recording into the listing.
  cutlist.entry("gone.wav").detected = true;
  cutlist.entry("._take.wav").detected = true;
  ASSERT_TRUE(cutlist.save(dir));
  const std::string bytes = testing::read_text(dir / kCutlistFileName);
  // The blank and the newline round the path must be dropped when it is read.
  env.write_last_folder(" " + dir.string() + "\n");

  const std::string d = dir.string();
  const Value expected = Object{
      {"folder", d},
      {"recordings",
       json::Array{Object{{"path", d + "/A.mp3"}, {"name", "A.mp3"}, {"kind", "audio"}, {"status", "todo"},
                          {"opened", false}, {"splits_confirmed", 0u}, {"splits_suggested", 0u}},
                   Object{{"path", d + "/b.wav"}, {"name", "b.wav"}, {"kind", "audio"}, {"status", "done"},
                          {"opened", true}, {"splits_confirmed", 1u}, {"splits_suggested", 2u}},
                   Object{{"path", d + "/clip.MOV"}, {"name", "clip.MOV"}, {"kind", "video"}, {"status", "todo"},
                          {"opened", false}, {"splits_confirmed", 0u}, {"splits_suggested", 0u}}}},
      {"export",
       Object{{"audio", Object{{"format", "FLAC (lossless)"}, {"loudness", "Loudness unchanged"}, {"noise", "Noise unchanged"},
                               {"naming", "{nn} - {title}"}}},
              {"video", Object{{"format", "MP4 · high quality"}, {"loudness", "Loudness unchanged"},
                               {"noise", "Noise unchanged"}, {"naming", "{nn} - {title}"}}}}}};
  // Without "folder", or with one that is blank or no text.
  for (const Value& folder : {Value(), Value(" \t"), Value(7)}) {
    Object arguments;
    // The null value stands for a call that has no "folder" at all.
    if (!folder.is_null()) arguments.set("folder", folder);
    EXPECT_EQ(hearthframe::mcp::json_text(call("list_recordings", arguments)), hearthframe::mcp::json_text(expected));
  }
  // Byte for byte the same, so listing has not even written the same content in another form.
  EXPECT_EQ(testing::read_text(dir / kCutlistFileName), bytes);
}

TEST(ListRecordings, AnEmptyFolderStillHasItsExportSettings) {
  AgentEnv env;
  const Value listed = call("list_recordings", {{"folder", " " + env.recordings().string() + " "}});
  EXPECT_EQ(listed.find("folder")->as_string(), env.recordings().string());
  EXPECT_TRUE(listed.find("recordings")->as_array().empty());
  // With no cut list in the folder the default settings are answered.
  EXPECT_EQ(listed.find("export")->find("audio")->find("format")->as_string(), "Original (lossless copy)");
}

TEST(ListRecordings, Failures) {
  AgentEnv env;
  const std::string d = env.recordings().string();
  const std::string none = "no folder is open in the Sonivera window: pass folder";
  struct Case {
    const char* name;
    // No value means that no last-folder file is written, which differs from writing an empty one.
    std::optional<std::string> last_folder;
    Object arguments;
    std::string error;
  };
  // A last folder that cannot be used counts as none, while a folder passed in the call is
  // reported with the system's error. In the NUL case the part before the NUL is a folder that
  // exists: the path must be refused whole and not read as that shorter one.
  const std::vector<Case> cases = {
      {"no last-folder file", std::nullopt, {}, none},
      {"an empty last-folder file", "", {}, none},
      {"a last folder that is gone", d + "/gone", {}, none},
      {"a relative folder", std::nullopt, {{"folder", "recordings"}}, "folder must be absolute"},
      {"a folder that is gone", std::nullopt, {{"folder", d + "/gone"}},
       "could not read " + d + "/gone: No such file or directory (os error 2)"},
      {"a folder cut short by a NUL", std::nullopt, {{"folder", d + std::string(1, '\0') + "/x"}},
       "could not read " + d + std::string(1, '\0') + "/x: Invalid argument (os error 22)"},
  };
  for (const Case& c : cases) {
    // Clears what the case before wrote, or its last folder would still be there for a case that
    // wants none.
    fs::remove_all(env.config());
    if (c.last_folder) env.write_last_folder(*c.last_folder);
    EXPECT_EQ(error_of(handle_tool_call("list_recordings", Value(c.arguments))), c.error) << c.name;
  }
  // Valid JSON, but not the object a cut list is, so the listing fails and does not fall back to
  // defaults.
  testing::write_text(env.recordings() / kCutlistFileName, "[]");
  EXPECT_EQ(error_of(handle_tool_call("list_recordings", Value(Object{{"folder", d}}))).rfind(
                "could not read the cutlist in " + d + ": ", 0),
            0u);
}

// The cases run in order on one recording, so a value that is not given comes from the case
// before, or from the defaults -45, 1.5 and 30 in the first.
TEST(Detect, StoresTheGivenParametersWithinTheirBoundsAndKeepsTheOthers) {
  AgentEnv env;
  const fs::path take = two_piece_take(env.recordings() / "take.wav");
  struct Case {
    Object given;
    DetectParams stored;
  };
  // Stored values are threshold, shortest silence, shortest track. They are held within -90 to
  // -10, 0.1 to 30 and 0 to 3600: -100 becomes -90 and 5000 becomes 3600. Texts and null are
  // passed over, so "-35" leaves the -10 of the second case in place.
  const std::vector<Case> cases = {
      {{{"threshold_db", -100}, {"min_track_secs", "60"}}, {-90.0f, 1.5f, 30.0f}},
      {{{"threshold_db", 0u}, {"min_silence_secs", 0u}, {"min_track_secs", 5000u}}, {-10.0f, 0.1f, 3600.0f}},
      {{{"threshold_db", "-35"}, {"min_silence_secs", 2.5}, {"min_track_secs", -1e300}}, {-10.0f, 2.5f, 0.0f}},
      {{{"threshold_db", -40.25}, {"min_silence_secs", 1e300}, {"min_track_secs", nullptr}}, {-40.25f, 30.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    const Value detected = call("detect", at(take, c.given));
    const auto stored = Cutlist::load(take.parent_path())->recordings.at("take.wav").detect;
    EXPECT_EQ(stored, c.stored) << hearthframe::mcp::json_text(Value(c.given));
    EXPECT_EQ(detected.find("detection")->find("threshold_db")->as_number().f, double(c.stored.threshold_db));
  }
}

TEST(Detect, KeepsEveryConfirmedSplitAndDropsSuggestionsNearThem) {
  AgentEnv env;
  const fs::path take = two_piece_take(env.recordings() / "take.wav");
  Cutlist cutlist;
  RecordingEdit& edit = cutlist.entry("take.wav");
  edit.detected = edit.silences_detected = true;
  // 16000 frames a second: 20 s, and 46 s, within two seconds of 47.625 s.
  edit.splits = {{320000, SplitState::Confirmed, std::nullopt, {"one", false}},
                 {736000, SplitState::Confirmed, std::nullopt, {"two", false}}};
  ASSERT_TRUE(cutlist.save(take.parent_path()));
  const Value detected = call("detect", at(take));
  EXPECT_EQ(detected.find("splits_confirmed")->as_number().u, 2u);
  EXPECT_EQ(detected.find("splits_suggested")->as_number().u, 0u);
  const auto stored = Cutlist::load(take.parent_path())->recordings.at("take.wav");
  // Positions, order and titles are all as they were.
  EXPECT_EQ(stored.splits, edit.splits);
  EXPECT_EQ(stored.silences.size(), 1u) << "the silences are listed again";

  // Forgets the confirmed splits. The suggestion now appears, which shows that it was the split at
  // 46 s that held it back.
  fs::remove(take.parent_path() / kCutlistFileName);
  const Value fresh = call("detect", at(take));
  EXPECT_EQ(fresh.find("splits_suggested")->as_number().u, 1u);
}

TEST(GetRecording, DescribesTheEditAsStoredWithDetectionValuesWidened) {
  AgentEnv env;
  const fs::path take = two_piece_take(env.recordings() / "take.wav");
  Cutlist cutlist;
  RecordingEdit& edit = cutlist.entry("take.wav");
  // Marked as detected with no splits, so the answer must show none, although the recording has a
  // silence that could be found.
  edit.detected = edit.silences_detected = true;
  // 0.1 has no exact float, so as a double it reads 0.10000000149011612, while 30 and -45 are
  // exact and stay short.
  edit.detect.min_silence_secs = 0.1f;
  edit.status = RecordingStatus::Flagged;
  ASSERT_TRUE(cutlist.save(take.parent_path()));
  const std::string text = hearthframe::mcp::json_text(call("get_recording", at(take)));
  EXPECT_NE(text.find(R"("detection":{"min_silence_secs":0.10000000149011612,"min_track_secs":30.0,)"
                      R"("threshold_db":-45.0})"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("splits":[],"splits_confirmed":0,"splits_suggested":0,"status":"flagged")"),
            std::string::npos)
      << text;
}

TEST(ToolCalls, NamesMatchExactly) {
  AgentEnv env;
  // Neither case nor a trailing blank or newline is forgiven, and the message quotes the name as
  // it came.
  for (const char* name : {"Get_Recording", "get_recording ", "list_recordings\n", "", "list_media"}) {
    EXPECT_EQ(error_of(handle_tool_call(name, Value(Object{}))), "no tool " + std::string(name));
  }
  // A known name gets past the name check and fails on its own missing argument.
  EXPECT_EQ(error_of(handle_tool_call("get_recording", Value(Object{}))), "path is required");
}

TEST(ToolCalls, OnlyASuccessfulChangeOfTracksExportsOrCopiesPublishesTheFolder) {
  const ToolResult ok = ToolOk{Value(Object{})};
  const ToolResult failed = ToolErr{"failed"};
  struct Case {
    std::string_view name;
    Value path;
    // A reference to one of the two results above, which outlive the table.
    const ToolResult& result;
    std::optional<fs::path> folder;
  };
  // The folder is the path's parent, taken without trimming: " /music/ take.wav " gives " /music".
  // A bare file name has no parent and a number is no path, so neither publishes. After that come
  // a failed call, tools that do not publish, and a name in the wrong case.
  const std::vector<Case> cases = {
      {"edit_splits", "/music/take.wav", ok, "/music"},
      {"export", " /music/ take.wav ", ok, " /music"},
      {"apply_cuts", "/music/sub/take.wav", ok, "/music/sub"},
      {"set_tracks", "/take.wav", ok, "/"},
      {"paste_tracklist", "relative/take.wav", ok, "relative"},
      {"edit_splits", "take.wav", ok, std::nullopt},
      {"edit_splits", 5, ok, std::nullopt},
      {"edit_splits", "/music/take.wav", failed, std::nullopt},
      {"set_status", "/music/take.wav", ok, std::nullopt},
      {"get_recording", "/music/take.wav", ok, std::nullopt},
      {"detect", "/music/take.wav", ok, std::nullopt},
      {"download", "/music/take.wav", ok, std::nullopt},
      {"Edit_Splits", "/music/take.wav", ok, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(folder_to_publish(c.name, Value(Object{{"path", c.path}}), c.result), c.folder) << c.name;
  }
}

TEST(ToolCalls, LookingAtRecordingsPublishesNothing) {
  AgentEnv env;
  const fs::path take = two_piece_take(env.recordings() / "take.wav");
  std::vector<fs::path> published;
  ScopedFolderPublisher spy([&](const fs::path& folder) { published.push_back(folder); });
  call("get_recording", at(take));
  // Stores a new threshold in the cut list, and still publishes nothing.
  call("detect", at(take, {{"threshold_db", -30}}));
  call("list_recordings", {{"folder", take.parent_path().string()}});
  EXPECT_TRUE(published.empty());
}

}  // namespace
}  // namespace sonivera
