/*
 * Runs apply_cuts and download through the tool calls and checks the answer, the files written and
 * the cut list saved beside the recordings. The copy tests prepare an edit, either by a tool call
 * or by saving a cut list, then call apply_cuts and load the list again to see what was entered
 * for the copy. Sound is compared sample by sample for WAV, while videos are probed for their
 * streams and length. The download test uses a fake downloader that records its arguments.
 */
#include "app/mcp/copy_and_download_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/download/ytdlp_command.h"
#include "audio/audio_source.h"
#include "audio/mp4_boxes.h"
#include "core/cutlist.h"
#include "core/tracks.h"
#include "support/agent_env.h"
#include "support/command.h"
#include "support/fake_ytdlp.h"
#include "support/ffmpeg_tools.h"
#include "support/media_fixtures.h"
#include "support/own_process.h"
#include "support/tool_answers.h"
#include "support/wav_fixture.h"

namespace sonivera {
namespace {

namespace fs = std::filesystem;
using json::Object;
using json::Value;
using testing::AgentEnv;
using testing::at;
using testing::call;
using testing::error_of;

const std::string kCopyNote = "The copy keeps the tracks and their titles; get_recording shows it.";

// Reads the file anew at each call, so a test sees what the last tool call saved, not an earlier
// state.
Cutlist stored(const AgentEnv& env) { return *Cutlist::load(env.recordings()); }

void save(const AgentEnv& env, const Cutlist& cutlist) { ASSERT_TRUE(cutlist.save(env.recordings())); }

TEST(ApplyCuts, AWavCopyKeepsTheKeptFramesAndEntersItsTracksEachTimeUnderANewName) {
  AgentEnv env;
  // Two pieces of 46.125 s parted by 3 s of silence: detected as one split
  // in the silence, which is cut at both tracks' edges.
  const fs::path take = testing::tones_and_gaps_wav(env.recordings() / "take.wav", {46.125, 46.125}, 3);
  // No call has looked at the recording yet, so set_tracks has to detect the split itself before
  // there is a track 2 to name.
  call("set_tracks", at(take, {{"tracks", json::Array{Object{{"track", 1u}, {"title", "One"}},
                                                      Object{{"track", 2u}, {"title", "Two"}}}}}));
  const RecordingEdit source_edit = stored(env).recordings.at("take.wav");
  // The plan is made from the edit as it stands before any copy, to compare the tool's work with.
  // The recording is 46.125 + 3 + 46.125 = 95.25 s long, which is 1524000 frames at 16000 a
  // second.
  const CleanedCopyPlan plan = source_edit.cleaned_copy(95.25 * 16000);
  ASSERT_EQ(plan.keep.size(), 2u);

  std::vector<fs::path> published;
  // Set up only after set_tracks, which publishes the folder too, so the list holds just the two
  // copies.
  ScopedFolderPublisher spy([&](const fs::path& folder) { published.push_back(folder); });
  const Value first = call("apply_cuts", at(take));
  EXPECT_EQ(hearthframe::mcp::json_text(first),
            R"({"note":")" + kCopyNote + R"(","path":")" + (env.recordings() / "take (cleaned).wav").string() + "\"}");
  const auto original = testing::ffmpeg_decode_f32(take.string());
  const auto copy = testing::ffmpeg_decode_f32((env.recordings() / "take (cleaned).wav").string());
  ASSERT_TRUE(original && copy);
  // Exact equality: the kept ranges are copied without any change to a sample.
  EXPECT_EQ(*copy, testing::kept_samples(*original, plan.keep, 1));

  const Value second = call("apply_cuts", at(take));
  // The first copy's name is taken, so the next one gets a number, starting at 2, and the first is
  // not overwritten.
  EXPECT_EQ(second.find("path")->as_string(), (env.recordings() / "take (cleaned 2).wav").string());
  const Cutlist cutlist = stored(env);
  EXPECT_EQ(cutlist.recordings.at("take (cleaned).wav"), plan.edit);
  EXPECT_EQ(cutlist.recordings.at("take (cleaned 2).wav"), plan.edit);
  // Copying leaves the source's own entry as it was.
  EXPECT_EQ(cutlist.recordings.at("take.wav"), source_edit);
  EXPECT_EQ(published, (std::vector<fs::path>{env.recordings(), env.recordings()}));

  // The copy is looked at as it was entered: its splits confirmed, not
  // detected again.
  const Value looked = call("get_recording", at(env.recordings() / "take (cleaned).wav"));
  EXPECT_EQ(looked.find("status")->as_string(), "todo");
  EXPECT_EQ(looked.find("splits_confirmed")->as_number(), json::Number::of_u64(1));
  EXPECT_EQ(looked.find("splits_suggested")->as_number(), json::Number::of_u64(0));
  const auto& tracks = looked.find("tracks")->as_array();
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0].find("name")->as_string(), "One");
  EXPECT_EQ(tracks[1].find("name")->as_string(), "Two");
  EXPECT_EQ(stored(env).recordings.at("take (cleaned).wav"), plan.edit);
}

TEST(ApplyCuts, AnswersWhyNoCopyWasWritten) {
  AgentEnv env;
  const fs::path take = testing::tones_and_gaps_wav(env.recordings() / "take.wav", {46.125, 46.125}, 3);
  const fs::path tone = testing::tone_wav(env.recordings() / "tone.wav", 2, 1, 8000);
  // Looking at the recording detects its split and stores the entry that is changed below; without
  // it there would be no "take.wav" to find.
  call("get_recording", at(take));
  Cutlist cutlist = stored(env);
  RecordingEdit& edit = cutlist.recordings.at("take.wav");
  // The first track belongs to the head and each later one to the split it starts at, so these two
  // lines leave out both tracks.
  edit.head.drop = true;
  edit.splits[0].track.drop = true;
  save(env, cutlist);
  EXPECT_EQ(error_of(testing::call_result("apply_cuts", at(take))), "every track is left out: there is nothing to keep");
  // Nothing but tone: no silence is found, so nothing is cut.
  EXPECT_EQ(error_of(testing::call_result("apply_cuts", at(tone))),
            "nothing is cut in this recording yet: no silence at the tracks' edges and no track left out");
  // The refused call has still looked for silence, and that result is kept.
  EXPECT_TRUE(stored(env).recordings.at("tone.wav").detected);
  EXPECT_EQ(error_of(testing::call_result("apply_cuts", {})), "path is required");

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(env.recordings())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // The lock and the cut list are there, but no copy, not even an unfinished one.
  EXPECT_EQ(names, (std::vector<std::string>{".sonivera.cutlist.lock", "sonivera.cutlist.json", "take.wav",
                                             "tone.wav"}));
}

// A video of 6 s at 44.1 kHz split at 3 s, the second before and after the
// split cut as silence (by hand: its tone has no silence).
Cutlist video_cut(const std::string& name, uint32_t rate, bool drop_second) {
  Cutlist cutlist;
  RecordingEdit& edit = cutlist.entry(name);
  // Marked as already detected, so that the tool takes the splits and silences below as they are
  // and does not look for its own.
  edit.detected = edit.silences_detected = true;
  edit.head.title = "Before";
  // Three tracks result: 0 to 3 s, 3 to 5 s, and 5 s to the end, the last of which can be left
  // out.
  edit.splits = {{3ull * rate, SplitState::Confirmed, std::nullopt, {"After", false}},
                 {5ull * rate, SplitState::Confirmed, std::nullopt, {"", drop_second}}};
  // From 2.5 s to 3.5 s; at 44100 a second that is frames 110250 to 154350.
  edit.silences = {{rate * 5 / 2, rate * 7 / 2, false}};
  cutlist.export_settings.video.crf = 28;
  return cutlist;
}

TEST(ApplyCuts, AVideoCopyIsAnMp4WhoseSplitsIncludeItsSoundOffset) {
  AgentEnv env;
  fs::create_directories(env.tools());
  // Unlike the WAV tests, those with video need an ffmpeg in the tools folder.
  testing::link_real_ffmpeg(env.tools());
  const fs::path clip = testing::video(env.recordings() / "clip.mov", 6, true);
  save(env, video_cut("clip.mov", 44100, false));
  const Value answer = call("apply_cuts", at(clip));
  const fs::path copy = env.recordings() / "clip (cleaned).mp4";
  ASSERT_EQ(answer.find("path")->as_string(), copy.string());
  EXPECT_EQ(testing::stream_types(copy), (std::vector<std::string>{"video", "audio"}));
  // 6 s less the one second of silence. The tolerance leaves room for whole pictures and sound
  // frames.
  EXPECT_NEAR(std::stod(testing::probe(copy, "format=duration").at("duration")), 5.0, 0.1);

  const auto sound_start = mp4_sound_start_offset(copy);
  ASSERT_TRUE(sound_start && *sound_start > 0) << "ffmpeg's AAC has an edit list";
  // The sound starts a little into the file's stream, and positions count from the stream's start,
  // so each split moves by this many frames.
  const auto offset = uint64_t(std::llround(*sound_start * 44100));
  const RecordingEdit entered = stored(env).recordings.at("clip (cleaned).mp4");
  ASSERT_EQ(entered.splits.size(), 2u);
  EXPECT_EQ(entered.splits[0].at, 110250 + offset);  // 2.5 s kept before it
  // The second split was at 5 s and 1 s before it was cut, so it is at 4 s: 4 * 44100 = 176400.
  EXPECT_EQ(entered.splits[1].at, 176400 + offset);  // then 1.5 s more
  EXPECT_EQ(entered.head.title, "Before");
  EXPECT_EQ(entered.splits[0].track.title, "After");
}

TEST(ApplyCuts, AVideoWithoutSoundKeepsItsPicturesOnly) {
  AgentEnv env;
  fs::create_directories(env.tools());
  testing::link_real_ffmpeg(env.tools());
  const fs::path clip = testing::video(env.recordings() / "silent.mp4", 6, false);
  // A silent video's positions count at the silent source's rate; the last
  // second is left out.
  save(env, video_cut("silent.mp4", SilentSource::kRate, true));
  const Value answer = call("apply_cuts", at(clip));
  const fs::path copy = env.recordings() / "silent (cleaned).mp4";
  ASSERT_EQ(answer.find("path")->as_string(), copy.string());
  EXPECT_EQ(testing::stream_types(copy), std::vector<std::string>{"video"});
  // 6 s less the silence and less the dropped last second.
  EXPECT_NEAR(std::stod(testing::probe(copy, "format=duration").at("duration")), 4.0, 0.15);
  const RecordingEdit entered = stored(env).recordings.at("silent (cleaned).mp4");
  // The split at 5 s only started the dropped track, so it has no place in the copy.
  ASSERT_EQ(entered.splits.size(), 1u);
  // Still 2.5 s, and without sound there is no offset to add.
  EXPECT_EQ(entered.splits[0].at, 2ull * SilentSource::kRate + SilentSource::kRate / 2);
}

TEST(Download, AnswersTheSavedFileAndItsFolder) {
  testing::in_own_process([] {
    AgentEnv env;
    testing::FakeYtdlp fake(env.root() / "fake");
    fake.install(env.tools());
    const fs::path m4a = testing::encoded_tone(env.root() / "made.m4a", {"-c:a", "aac"}, 1.0);
    // Tells the fake to hand over the m4a under this name; the tool is then expected to turn it
    // into a WAV.
    fake.control("save " + testing::shell_quote(m4a.string()) + " 'Song [id].m4a'");
    std::vector<fs::path> published;
    ScopedFolderPublisher spy([&](const fs::path& folder) { published.push_back(folder); });

    // Symbolic links in the temporary folder's path are resolved here, since the answer is
    // compared as text.
    const fs::path downloads = fs::canonical(env.root()) / "Sonivera" / "Downloads";
    // Blanks and the newline round the address are dropped. "yes" is a text and not true, so the
    // sound alone is fetched, as the format argument below shows.
    const Value answer = call("download", {{"url", " https://a.test/v\n"}, {"video", "yes"}});
    EXPECT_EQ(hearthframe::mcp::json_text(answer),
              R"({"folder":")" + downloads.string() + R"(","note":"Call get_recording with this path to split it.",)"
                  R"("path":")" + (downloads / "Song [id].wav").string() + "\"}");
    EXPECT_TRUE(fs::is_regular_file(downloads / "Song [id].wav"));
    ASSERT_EQ(fake.runs().size(), 1u);
    const auto args = fake.runs()[0];
    EXPECT_EQ(args.back(), "https://a.test/v");
    EXPECT_NE(std::find(args.begin(), args.end(), std::string(format_selector(DownloadKind::Audio))), args.end());
    EXPECT_TRUE(published.empty());

    // The start is compared with case, and both slashes are needed.
    for (const char* url : {"HTTPS://a.test/v", "ftp://a.test/v", "a.test/v", "https:/a.test"}) {
      EXPECT_EQ(error_of(testing::call_result("download", {{"url", url}})), "url should start with https://") << url;
    }
    EXPECT_EQ(error_of(testing::call_result("download", {{"url", " "}})), "url is required");
    EXPECT_EQ(error_of(testing::call_result("download", {{"video", true}})), "url is required");
    // Still the one run from before: a refused address never starts the downloader.
    EXPECT_EQ(fake.runs().size(), 1u);
  });
}

}  // namespace
}  // namespace sonivera
