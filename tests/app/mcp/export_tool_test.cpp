/*
 * Exports recordings through the export tool and checks its answer, the files and the saved cut
 * list. Settings given in a call go on top of those stored for the folder, for that export only;
 * the recording's status is what the export changes in the list. The WAV tests start from Take,
 * whose folder exports WAV, so a setting that was ignored shows up as WAV in the answer. A video
 * goes by its own quality setting instead.
 */
#include "app/mcp/export_tool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cutlist.h"
#include "support/agent_env.h"
#include "support/ffmpeg_tools.h"
#include "support/media_fixtures.h"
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

// Three tracks of 35 s parted by 3 s of silence, detected on first use,
// in a folder whose cut list exports WAV.
struct Take {
  // Must stay first: members are built in the order they are declared, and the two paths below are
  // made inside its folder.
  AgentEnv env;
  fs::path path = testing::tones_and_gaps_wav(env.recordings() / "take.wav", {35, 35, 35}, 3);
  fs::path exports = env.recordings() / "take";

  Take() {
    // Holds settings but no recordings, so the first tool call still has to detect the tracks.
    Cutlist cutlist;
    cutlist.export_settings.profile = Profile::wav16();
    // EXPECT and not ASSERT, because ASSERT returns from the function with a value-less expression
    // that a constructor does not allow.
    EXPECT_TRUE(cutlist.save(env.recordings()));
  }
  Cutlist stored() const { return *Cutlist::load(env.recordings()); }
};

std::vector<std::string> texts(const Value& array) {
  std::vector<std::string> out;
  for (const Value& v : array.as_array()) out.push_back(v.as_string());
  return out;
}

TEST(ExportTool, TheCallsSettingsApplyToThisExportAlone) {
  Take take;
  std::vector<fs::path> published;
  ScopedFolderPublisher spy([&](const fs::path& folder) { published.push_back(folder); });
  call("set_tracks", at(take.path, {{"tracks", Array{Object{{"track", 2u}, {"title", "Opening"}},
                                                     Object{{"track", 3u}, {"keep", false}}}}}));
  const Value answer = call("export", at(take.path, {{"profile", " MP3-V2 "}, {"normalize", "album:-16"}}));
  const std::string e = take.exports.string();
  EXPECT_EQ(hearthframe::mcp::json_text(answer),
            R"({"files":[")" + e + R"(/01 - Track 1.mp3",")" + e + R"(/02 - Opening.mp3"],"folder":")" + e +
                R"x(","format":"MP3 VBR V2 (~190 kbps)","loudness":"Whole recording to -16 LUFS",)x"
                R"("noise":"Noise unchanged"})");
  EXPECT_EQ(testing::probe(take.exports / "02 - Opening.mp3", "format_tags=title").at("TAG:title"), "Opening");
  EXPECT_EQ(testing::probe(take.exports / "01 - Track 1.mp3", "format_tags=title").at("TAG:title"), "Track 1");
  // Nothing besides the two tracks: no third one and no leftovers.
  EXPECT_EQ(std::distance(fs::directory_iterator(take.exports), fs::directory_iterator()), 2);

  const Cutlist stored = take.stored();
  EXPECT_EQ(stored.recordings.at("take.wav").status, RecordingStatus::Exported);
  ExportSettings folder;
  folder.profile = Profile::wav16();
  // The folder still exports WAV with its loudness unchanged, although this call asked for MP3 at
  // -16.
  EXPECT_EQ(stored.export_settings, folder);
  // Once for set_tracks and once for export.
  EXPECT_EQ(published, (std::vector<fs::path>{take.env.recordings(), take.env.recordings()}));
}

TEST(ExportTool, OverridesAreTextsReadInOrderAndTheFirstBadOneWritesNoFile) {
  Take take;
  // Detects the tracks beforehand, so that the list compared below has no reason to change.
  call("get_recording", at(take.path));
  struct Case {
    Object arguments;
    std::string error;
  };
  // Each case holds more than one bad setting where order matters, and the order is profile,
  // normalize, video_quality, denoise. A number such as 320 is no text and is passed over, so the
  // second case fails on normalize.
  const std::vector<Case> cases = {
      {{{"profile", " MP3-V1 "}, {"normalize", "loud"}},
       "no profile mp3-v1; use original, flac, wav16, mp3-v0, mp3-v2, mp3-v4, mp3-320, mp3-256, mp3-192 or mp3-128"},
      {{{"profile", 320}, {"normalize", "loud"}, {"denoise", "max"}},
       "no normalize loud; use off, album:-14, album:-16, track:-14 or track:-16"},
      {{{"video_quality", "best"}, {"denoise", "max"}}, "video_quality is high, standard or small, not best"},
      {{{"denoise", "max"}}, "no denoise max; use off, light, medium or strong"},
  };
  const Cutlist before = take.stored();
  for (const Case& c : cases) EXPECT_EQ(error_of(testing::call_result("export", at(take.path, c.arguments))), c.error);
  // The settings are read before the export folder is made.
  EXPECT_FALSE(fs::exists(take.exports));
  EXPECT_EQ(take.stored(), before);
}

TEST(ExportTool, AnswersWithTheFormatItUsed) {
  struct Case {
    Object arguments;
    std::string format;
    std::string loudness;
    std::string extension;
  };
  // In the second case neither value is a text, so the folder's own WAV and unchanged loudness
  // apply.
  const std::vector<Case> cases = {
      {{{"profile", " FLAC\t"}}, "FLAC (lossless)", "Loudness unchanged", ".flac"},
      {{{"profile", 320}, {"normalize", 7}}, "WAV 16-bit", "Loudness unchanged", ".wav"},
      {{{"profile", "flac"}, {"normalize", "Track:-14"}}, "FLAC (lossless)", "Each track to -14 LUFS", ".flac"},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so files from one export cannot count for the next.
    Take take;
    // Flagged before: an export marks it exported all the same.
    Cutlist cutlist = take.stored();
    // Sets the status alone and does not mark the recording as detected, so the export still finds
    // the three tracks.
    cutlist.entry("take.wav").status = RecordingStatus::Flagged;
    ASSERT_TRUE(cutlist.save(take.env.recordings()));
    const Value answer = call("export", at(take.path, c.arguments));
    EXPECT_EQ(answer.find("format")->as_string(), c.format);
    EXPECT_EQ(answer.find("loudness")->as_string(), c.loudness);
    const auto files = texts(*answer.find("files"));
    ASSERT_EQ(files.size(), 3u) << c.format;
    for (const std::string& file : files) {
      EXPECT_EQ(fs::path(file).extension(), c.extension);
      EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }
    EXPECT_EQ(take.stored().recordings.at("take.wav").status, RecordingStatus::Exported);
    EXPECT_EQ(take.stored().export_settings.normalize, Normalize::off());
  }
}

TEST(ExportTool, AVideosClipsAreLabelledWithTheirQuality) {
  AgentEnv env;
  fs::create_directories(env.tools());
  testing::link_real_ffmpeg(env.tools());
  const fs::path clip = testing::video(env.recordings() / "clip.mp4", 2, true);
  // The audio profile has no say in a video's format, so the answer names only the quality.
  const Value answer = call("export", at(clip, {{"video_quality", "Standard"}, {"profile", "flac"}}));
  EXPECT_EQ(answer.find("format")->as_string(), "MP4 · standard");
  const auto files = texts(*answer.find("files"));
  ASSERT_EQ(files.size(), 1u);
  // A recording without splits is one track, written to a folder named after the file without its
  // extension.
  EXPECT_EQ(files[0], (env.recordings() / "clip" / "01 - Track 1.mp4").string());
  EXPECT_EQ(testing::stream_types(files[0]), (std::vector<std::string>{"video", "audio"}));
}

}  // namespace
}  // namespace sonivera
