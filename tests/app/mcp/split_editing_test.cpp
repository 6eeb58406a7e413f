/*
 * Checks that edit_splits applies confirm, move, add and remove as one change to a stored cutlist,
 * and that a bad argument leaves the stored bytes as they were. A Take writes a generated
 * recording and its cutlist to disk; the tests call the tool and then load the cutlist from disk
 * again, so they compare what was saved. Tests that expect edits from several cases put the
 * cutlist back with reset() before each case. The last two tests go straight to split_position and
 * parse_split_ids, with scans and splits built in memory.
 */
#include "app/mcp/split_editing.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/cutlist.h"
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

using Splits = std::vector<std::pair<uint64_t, SplitState>>;
constexpr SplitState S = SplitState::Suggested;
constexpr SplitState C = SplitState::Confirmed;
constexpr uint32_t kRate = 16000;

// 105 s at 16 kHz: six tones of 15 s parted by 3 s of silence (15–18 s,
// 33–36 s, 51–54 s, 69–72 s, 87–90 s), reviewed so far as four suggested
// splits in the first four silences, at 16.5, 34.5, 52.5 and 70.5 s.
struct Take {
  // Must stay the first member: path and cutlist_file are initialised from env.recordings(), and
  // members are built in the order they are declared.
  AgentEnv env;
  fs::path path = testing::tones_and_gaps_wav(env.recordings() / "take.wav", {15, 15, 15, 15, 15, 15}, 3);
  fs::path cutlist_file = env.recordings() / kCutlistFileName;

  Take() { reset(); }

  // Replaces the cutlist on disk and touches no member, which is why it can be const. The status
  // stays at its default, so a later InProgress comes from the call under test.
  void reset() const {
    Cutlist cutlist;
    RecordingEdit& edit = cutlist.entry("take.wav");
    edit.detected = edit.silences_detected = true;
    // These products are exact in a double, so the cast drops nothing: 16.5 s gives frame 264000
    // and 70.5 s gives 1128000, the positions the tests expect.
    for (double secs : {16.5, 34.5, 52.5, 70.5}) edit.splits.push_back({uint64_t(secs * kRate), S, 3.0f, {}});
    EXPECT_TRUE(cutlist.save(path.parent_path()));
  }
  // Loads the file afresh on each call, so an edit the tool made but did not save would not show
  // here.
  RecordingEdit stored() const { return Cutlist::load(path.parent_path())->recordings.at("take.wav"); }
  Splits splits() const {
    Splits out;
    for (const Split& s : stored().splits) out.emplace_back(s.at, s.state);
    return out;
  }
};

// The text must be valid JSON, as the result is dereferenced without a check.
Value parsed(std::string_view text) { return *json::parse(text); }

TEST(EditSplits, AppliesConfirmMoveAndAddAgainstTheIdsBeforeTheCall) {
  Take take;
  std::vector<fs::path> published;
  // Records the folders published while the test runs. The comparison in the loop wants exactly
  // one entry, so publishing twice for one call would fail it.
  ScopedFolderPublisher spy([&](const fs::path& folder) { published.push_back(folder); });
  // 86.80003 s is 1388800.48 frames, in the tone 0.2 s before the last
  // silence; snapping takes it to the middle of that silence's first block.
  struct Case {
    Value snap;
    uint64_t added;
  };
  // A null snap leaves the argument out, which must behave as snapping on. The silence starts at
  // 87 s, frame 1392000, and the expected 1392400 is 400 frames on, the middle of a block of 800.
  // Without snapping 1388800.48 rounds to 1388800.
  for (const Case& c : {Case{false, 1388800}, Case{Value(), 1392400}}) {
    take.reset();
    published.clear();
    Object arguments = at(take.path, parsed(R"({"confirm":[1],"move":[{"id":0,"to":17}],"add":[86.80003]})")
                                         .as_object());
    if (!c.snap.is_null()) arguments.set("snap", c.snap);
    const Value answer = call("edit_splits", arguments);
    // The moved split (17 s is frame 272000) and the added one come out confirmed like the one
    // named in confirm. Splits 2 and 3 stay suggested.
    const Splits want = {{272000, C}, {552000, C}, {840000, S}, {1128000, S}, {c.added, C}};
    EXPECT_EQ(take.splits(), want) << c.added;
    EXPECT_EQ(take.stored().status, RecordingStatus::InProgress);
    EXPECT_EQ(answer.find("status")->as_string(), "in_progress");
    EXPECT_EQ(answer.find("splits")->as_array().size(), 5u);
    EXPECT_EQ(published, std::vector<fs::path>{take.path.parent_path()});
  }
}

TEST(EditSplits, TheFirstBadArgumentAnswersAndChangesNothing) {
  Take take;
  // The tail shared by the range errors; 105 s is written as 01:45.000. The number in front of it
  // is the caller's value, not the rounded frame.
  const std::string length = " s is not inside the recording (0 to 01:45.000)";
  struct Case {
    const char* arguments;
    std::string error;
  };
  // Ids must be written as plain whole numbers, so 1.0 and 1e0 are refused although they equal 1.
  // An unknown id in a move is reported before its missing "to". Both ends of the recording are
  // excluded: 105 s is the frame count itself, and 0.00003 s is 0.48 frames, which rounds to 0.
  // Seconds are echoed without trailing zeros or an exponent, so 150.50 reads 150.5.
  const std::vector<Case> cases = {
      {R"({"remove":[7]})", "no split 7: it has 4 (0 to 3)"},
      {R"({"confirm":[1],"add":[20,"30"]})", "add holds seconds, which are numbers"},
      {R"({"confirm":[1],"move":[{"id":0,"to":200}]})", "200" + length},
      {R"({"confirm":[1.0]})", "confirm holds split ids, which are numbers"},
      {R"({"confirm":[-1]})", "confirm holds split ids, which are numbers"},
      {R"({"confirm":[1e0]})", "confirm holds split ids, which are numbers"},
      {R"({"remove":["2"]})", "remove holds split ids, which are numbers"},
      {R"({"confirm_all":true,"remove":[99]})", "no split 99: it has 4 (0 to 3)"},
      {R"({"move":[{"id":9}]})", "no split 9"},
      {R"({"move":[{"id":0}]})", "each move needs to, in seconds"},
      {R"({"move":[{"id":0,"to":"20"}]})", "each move needs to, in seconds"},
      {R"({"move":[5]})", "each move needs an id"},
      {R"({"move":[{"id":1.0,"to":20}]})", "each move needs an id"},
      {R"({"add":[0]})", "0" + length},
      {R"({"add":[105]})", "105" + length},
      {R"({"add":[-1]})", "-1" + length},
      {R"({"add":[150.50]})", "150.5" + length},
      {R"({"add":[300.0]})", "300" + length},
      {R"({"add":[1e20]})", "100000000000000000000" + length},
      {R"({"add":[0.00003]})", "0.00003" + length},
  };
  // Read once, with no reset between cases: no case may write, so the same bytes must still be
  // there after the last one.
  const std::string bytes = testing::read_text(take.cutlist_file);
  for (const Case& c : cases) {
    // Several cases pair a valid confirm with a bad add or move, so a tool that saved step by step
    // would fail the byte comparison that follows.
    EXPECT_EQ(error_of(testing::call_result("edit_splits", at(take.path, parsed(c.arguments).as_object()))), c.error)
        << c.arguments;
    EXPECT_EQ(testing::read_text(take.cutlist_file), bytes) << c.arguments;
  }
}

TEST(EditSplits, OperationsFindTheirSplitsByTheirPositionsBeforeTheCall) {
  Take take;
  const Splits four = {{264000, S}, {552000, S}, {840000, S}, {1128000, S}};
  struct Case {
    const char* arguments;
    Splits want;
  };
  // With confirm_all true the confirm list is not looked at, so 99 passes; with false the list
  // counts. Removal wins over confirming the same split. Adding at 34.5 s, where a split already
  // stands, leaves that split suggested. A snap that is not a boolean, such as "no", counts as
  // left out, so the split snaps.
  const std::vector<Case> cases = {
      {R"({})", four},
      {R"({"confirm_all":true,"confirm":[99]})", {{264000, C}, {552000, C}, {840000, C}, {1128000, C}}},
      {R"({"confirm_all":false,"confirm":[2]})", {{264000, S}, {552000, S}, {840000, C}, {1128000, S}}},
      {R"({"remove":[0,1]})", {{840000, S}, {1128000, S}}},
      {R"({"confirm":[1],"remove":[1]})", {{264000, S}, {840000, S}, {1128000, S}}},
      // Onto another split: the moved one takes its place.
      {R"({"move":[{"id":0,"to":52.5}]})", {{552000, S}, {840000, C}, {1128000, S}}},
      // The removal looks where split 0 was before the move.
      {R"({"move":[{"id":0,"to":17}],"remove":[0]})", {{272000, C}, {552000, S}, {840000, S}, {1128000, S}}},
      {R"({"add":[34.5]})", four},
      // Both snap to the middle of the block at 87 s.
      {R"({"add":[86.8,86.85]})", {{264000, S}, {552000, S}, {840000, S}, {1128000, S}, {1392400, C}}},
      {R"({"add":[86.8],"snap":"no"})", {{264000, S}, {552000, S}, {840000, S}, {1128000, S}, {1392400, C}}},
      {R"({"move":[{"id":3,"to":86.8}],"snap":false})", {{264000, S}, {552000, S}, {840000, S}, {1388800, C}}},
  };
  for (const Case& c : cases) {
    take.reset();
    call("edit_splits", at(take.path, parsed(c.arguments).as_object()));
    EXPECT_EQ(take.splits(), c.want) << c.arguments;
    // Holds for the empty call too: it changes no split but still moves the status on.
    EXPECT_EQ(take.stored().status, RecordingStatus::InProgress) << c.arguments;
  }
}

TEST(EditSplits, OnlyAToDoRecordingBecomesInProgress) {
  Take take;
  // Changes the status in the saved file and keeps the splits, since the tool reads its state from
  // there.
  auto with_status = [&](RecordingStatus status) {
    auto cutlist = *Cutlist::load(take.path.parent_path());
    cutlist.recordings.at("take.wav").status = status;
    EXPECT_TRUE(cutlist.save(take.path.parent_path()));
  };
  with_status(RecordingStatus::Flagged);
  call("edit_splits", at(take.path, {{"confirm", Array{0u}}}));
  EXPECT_EQ(take.stored().status, RecordingStatus::Flagged);
  // The split is confirmed all the same, so the kept status does not come from a call that did
  // nothing.
  EXPECT_EQ(take.stored().splits[0].state, C);
}

// A recording of 10 frames at 2 Hz: 5 s, with quiet levels nowhere.
Scan five_seconds() {
  Scan scan;
  scan.info.sample_rate = 2;
  scan.info.frames = 10;
  return scan;
}

TEST(SplitPosition, RoundsHalvesAwayFromZeroAndKeepsStrictlyInside) {
  struct Case {
    json::Number seconds;
    std::optional<uint64_t> position;  // none: the error with the number's text
    const char* text;
  };
  // Positions 1 to 9 are valid. 4.74 s is 9.48 frames and gives 9, while 0.2 s is 0.4 frames,
  // rounds to 0 and is refused, as is 5 s, which is frame 10. The largest unsigned value must be
  // refused too, not wrap round into the range.
  const std::vector<Case> cases = {
      {json::Number::of_f64(1.25), 3, ""},  // 2.5 frames
      {json::Number::of_f64(0.25), 1, ""},
      {json::Number::of_f64(4.74), 9, ""},
      {json::Number::of_f64(0.2), std::nullopt, "0.2"},
      {json::Number::of_u64(5), std::nullopt, "5"},
      {json::Number::of_i64(-1), std::nullopt, "-1"},
      {json::Number::of_u64(18446744073709551615u), std::nullopt, "18446744073709551615"},
      {json::Number::of_f64(-0.25), std::nullopt, "-0.25"},
  };
  for (const Case& c : cases) {
    auto position = split_position(c.seconds, five_seconds(), true);
    if (c.position) {
      ASSERT_TRUE(position) << position.error().text();
      EXPECT_EQ(*position, *c.position) << c.seconds.as_double();
    } else {
      ASSERT_FALSE(position) << c.text;
      // The number comes back as its own kind prints it, so the large integer keeps all its
      // digits, which a double could not hold.
      EXPECT_EQ(position.error().text(), std::string(c.text) + " s is not inside the recording (0 to 00:05.000)");
    }
  }
}

TEST(ParseSplitIds, CountsTheSplitsInItsMessage) {
  const std::vector<Split> none;
  // With no splits the upper bound of the message stays at 0 instead of wrapping below it.
  EXPECT_EQ(parse_split_ids(Array{0u}, "confirm", none).error().text(), "no split 0: it has 0 (0 to 0)");
  const std::vector<Split> three = {{10, S, {}, {}}, {20, S, {}, {}}, {30, S, {}, {}}};
  EXPECT_EQ(parse_split_ids(Array{5u}, "remove", three).error().text(), "no split 5: it has 3 (0 to 2)");
  // The result holds the splits' positions, not their ids, in the order asked and with repeats
  // kept: ids 2, 0, 2 give 30, 10, 30.
  EXPECT_EQ(*parse_split_ids(Array{2u, 0u, 2u}, "remove", three), (std::vector<uint64_t>{30, 10, 30}));
}

}  // namespace
}  // namespace sonivera
