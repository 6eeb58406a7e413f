/*
 * Checks how frame counts, splits, tracks and export settings become the JSON that the recording
 * tools answer with. The inputs are built in memory, so no audio, cut list or server is involved.
 * Most results are compared as compact JSON text, which makes key order, omitted keys and the form
 * of numbers (70.0, not 70) part of what is checked.
 */
#include "app/mcp/recording_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hearthframe/mcp/mcp_server.h"

namespace sonivera {
namespace {

using hearthframe::mcp::json_text;

TEST(RecordingAnswers, SecondsAreRoundedToTheMillisecondHalvesAwayFromZero) {
  struct Case {
    uint64_t frames;
    uint32_t rate;
    double seconds;
  };
  // 620456 / 10000 = 62.0456 gives 62.046. 1 / 2000 is exactly half a millisecond and goes up,
  // while 1 / 2001 is just below it and gives 0. A rate of 0 counts as 1, so 5 frames are 5 s and
  // nothing is divided by zero.
  for (const Case& c : {Case{620456, 10000, 62.046}, Case{1, 2000, 0.001}, Case{3, 2000, 0.002},
                        Case{1, 2001, 0.0}, Case{5, 0, 5.0}, Case{4200525, 44100, 95.25}}) {
    EXPECT_EQ(seconds_of(c.frames, c.rate), c.seconds) << c.frames << " at " << c.rate;
  }
}

TEST(RecordingAnswers, SplitsCarryTheirSilenceInTenths) {
  // The rate below is 1000, so frames read as milliseconds. 2.95 s of silence becomes 3.0 and 1.25
  // s becomes 1.3. A split without a measured silence has no silence_secs key, and from one hour
  // on the time gains an hours field.
  std::vector<Split> splits = {
      {65250, SplitState::Suggested, 2.95f, {}},
      {70000, SplitState::Confirmed, 1.25f, {}},
      {7500250, SplitState::Confirmed, std::nullopt, {"by hand", false}},
  };
  EXPECT_EQ(json_text(json::Value(splits_json(splits, 1000))),
            R"([{"at":65.25,"id":0,"silence_secs":3.0,"state":"suggested","time":"01:05.250"},)"
            R"({"at":70.0,"id":1,"silence_secs":1.3,"state":"confirmed","time":"01:10.000"},)"
            R"({"at":7500.25,"id":2,"state":"confirmed","time":"2:05:00.250"}])");
}

TEST(RecordingAnswers, TracksNameOnlyWhatIsExportedOrTitled) {
  // At 10 frames a second: tracks at 0, 10 s, 20 s and 30 s to the end at
  // 40 s; a cut silence from 18 s to 22 s trims tracks 2 and 3.
  RecordingEdit edit;
  // A split opens the track after it, so splits[0] belongs to track 2 and splits[2] to track 4;
  // track 1 has no split.
  for (uint64_t at : {100, 200, 300}) edit.splits.push_back({at, SplitState::Confirmed, std::nullopt, {}});
  edit.splits[0].track = {"", true};        // track 2 left out, untitled
  edit.splits[2].track = {" Coda ", true};  // track 4 left out, titled
  edit.silences = {{180, 220, false}};
  // The cut silence takes 18–20 s from track 2 and 20–22 s from track 3, so each is 8 s long while
  // start and end stay put. Track 3 is named "Track 2" because untitled names count exported
  // tracks only.
  const auto tracks = tracks_json(edit.tracks(400), edit.track_titles(400), 10);
  EXPECT_EQ(json_text(json::Value(tracks)),
            R"([{"end":10.0,"exported":true,"length":10.0,"name":"Track 1","start":0.0,)"
            R"("time":"00:00.000 – 00:10.000","track":1},)"
            R"({"end":20.0,"exported":false,"left_out":true,"length":8.0,"silence_cut_secs":2.0,"start":10.0,)"
            R"("time":"00:10.000 – 00:20.000","track":2},)"
            R"({"end":30.0,"exported":true,"length":8.0,"name":"Track 2","silence_cut_secs":2.0,"start":20.0,)"
            R"("time":"00:20.000 – 00:30.000","track":3},)"
            R"({"end":40.0,"exported":false,"left_out":true,"length":10.0,"name":"Coda","start":30.0,)"
            R"("time":"00:30.000 – 00:40.000","track":4}])");
}

TEST(RecordingAnswers, ExportSettingsAreDescribedForAudioOrVideo) {
  ExportSettings settings;
  settings.naming = "{n}. {title}";
  settings.profile = Profile::mp3_vbr(2);
  settings.normalize = Normalize::album(-14);
  settings.video.crf = 23;
  const std::vector<std::string> noise = {"Noise unchanged", "Reduce noise · light", "Reduce noise · medium",
                                          "Reduce noise · strong"};
  for (size_t level = 0; level < noise.size(); ++level) {
    // The level is made from the index, so the texts above have to stand in the order of the
    // enum's values.
    settings.denoise = static_cast<DenoiseLevel>(level);
    // The delimiter x is needed because the text holds a bracket followed by a quote, after
    // "kbps", which would end a plain raw string.
    EXPECT_EQ(json_text(json::Value(export_settings_json(settings, false))),
              R"x({"format":"MP3 VBR V2 (~190 kbps)","loudness":"Whole recording to -14 LUFS","naming":"{n}. {title}",)x"
              R"("noise":")" + noise[level] + R"("})");
    // With video chosen the format comes from the video settings, and the MP3 profile set above
    // does not show.
    EXPECT_EQ(export_settings_json(settings, true).find("format")->as_string(), "MP4 · standard");
  }
}

}  // namespace
}  // namespace sonivera
