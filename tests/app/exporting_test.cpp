/*
 * Checks exports end to end, from planning a job, through running it, to the window's actions and
 * the blocking call for the agent. A job is planned from a path, a scan and an edit, then run on
 * the test's own thread or sent to the worker, and it reports over a channel. Most tests turn
 * those messages into strings and compare the whole sequence, so order and count are checked along
 * with the files on disk. Cancelling works through a shared generation number: a job planned under
 * a different number than the live one stops. Environment guards point caches, preferences and
 * tools at temporary folders, so they are set up before the code that reads them.
 */
#include "app/exporting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/state.h"
#include "app/views/background/ui_tick.h"
#include "audio/analysis_cache.h"
#include "audio/mp3_index.h"
#include "core/cutlist_lock.h"
#include "hearthframe/open/open.h"
#include "support/cache_env.h"
#include "support/command.h"
#include "support/env_var.h"
#include "support/eventually.h"
#include "support/fake_program.h"
#include "support/ffmpeg_tools.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/thread_names.h"
#include "support/tool_releases.h"
#include "ui/test_host.h"

namespace sonivera {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace export_state;
using testing::EnvVar;
using testing::TempDir;

// Sample rate of the hand-made scans and the unit of the length tolerances: 0.01 * kRate is 441
// frames, or 10 ms of audio at this rate.
constexpr uint32_t kRate = 44'100;

// ---- Reading the messages ----

std::string describe(const ExportState& state) {
  // One overload per state and no catch-all, so a new state without its own overload stops the
  // build. std::to_string prints a float with six decimals: 0.25f reads "0.250000", and the
  // expected strings below depend on that form.
  struct Describe {
    std::string operator()(const Queued&) const { return "Queued"; }
    std::string operator()(const Measuring&) const { return "Measuring"; }
    std::string operator()(const LearningNoise&) const { return "LearningNoise"; }
    std::string operator()(const InstallingFfmpeg& s) const { return "InstallingFfmpeg " + std::to_string(s.fraction); }
    std::string operator()(const Exporting& s) const {
      return "Exporting " + std::to_string(s.track) + "/" + std::to_string(s.of) + " " + std::to_string(s.fraction);
    }
    std::string operator()(const Done& s) const { return "Done " + s.folder.string() + " " + std::to_string(s.count); }
    std::string operator()(const Failed& s) const { return "Failed " + s.message; }
    std::string operator()(const Cancelled&) const { return "Cancelled"; }
  };
  return std::visit(Describe{}, state);
}

// "{file name}: {state}" or "Loudness {path}".
std::string describe(const ExportMsg& msg) {
  // A message is either a loudness result or a state. The suffix for a null map makes a
  // measurement that gave nothing differ from a good one when the strings are compared.
  if (const auto* loudness = std::get_if<export_msg::Loudness>(&msg))
    return "Loudness " + loudness->source.string() + (loudness->map ? "" : " without a map");
  const auto& state = std::get<export_msg::State>(msg);
  return state.file_name + ": " + describe(state.state);
}

std::vector<std::string> describe(const std::vector<ExportMsg>& msgs) {
  std::vector<std::string> out;
  for (const auto& msg : msgs) out.push_back(describe(msg));
  return out;
}

// Runs the job on this thread, as the agent does, and answers its messages.
std::vector<ExportMsg> run_here(ExportJob job, uint64_t generation = 0) {
  auto [sender, receiver] = make_channel<ExportMsg>();
  // Holds the same number for the whole run, so a job planned with it is never cancelled. A stale
  // job is made by planning with another number than the one passed here.
  const std::atomic<uint64_t> live{generation};
  run_export_job(std::move(job), live, sender);
  // Nothing reads the channel while the job runs, so it has to hold all the messages until this
  // loop empties it.
  std::vector<ExportMsg> msgs;
  while (auto msg = receiver.try_recv()) msgs.push_back(std::move(*msg));
  return msgs;
}

// The worker's messages until each named recording reached a final state.
std::vector<ExportMsg> until_final(Receiver<ExportMsg>& messages, std::set<std::string> names) {
  std::vector<ExportMsg> msgs;
  // The 60 s limit applies to each message, not to the whole wait, so a long export passes as long
  // as it keeps reporting.
  while (!names.empty()) {
    auto msg = messages.recv_for(60s);
    if (!msg) {
      ADD_FAILURE() << "no final state for " << *names.begin();
      break;
    }
    // Loudness messages and busy states are collected without ending the wait. A name is dropped
    // at its first final state, so if the same recording was queued twice, the second run's
    // messages stay in the channel.
    if (const auto* state = std::get_if<export_msg::State>(&*msg); state && !is_busy(state->state))
      names.erase(state->file_name);
    msgs.push_back(std::move(*msg));
  }
  return msgs;
}

// Messages until one satisfies `stop`, which is kept as the last.
template <class Stop>
std::vector<ExportMsg> until(Receiver<ExportMsg>& messages, Stop stop) {
  std::vector<ExportMsg> msgs;
  // Messages after the accepted one stay in the channel for the next reader, which lets a test
  // continue from there with until_final.
  while (auto msg = messages.recv_for(60s)) {
    msgs.push_back(std::move(*msg));
    if (stop(msgs.back())) return msgs;
  }
  ADD_FAILURE() << "the awaited message never came";
  return msgs;
}

const ExportState* state_of(const ExportMsg& msg) {
  // Null stands for a Loudness message. The pointer refers into msg, so it is valid only as long
  // as that message lives.
  const auto* state = std::get_if<export_msg::State>(&msg);
  return state ? &state->state : nullptr;
}

// ---- Recordings ----

std::vector<std::string> file_names(const fs::path& folder) {
  std::vector<std::string> names;
  // With the error code, a missing folder gives an empty list instead of an exception. The cancel
  // test relies on this when it polls a folder that the export has yet to create. Sorting is
  // needed because directory order is unspecified.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Frames the ffmpeg command line decodes from the file.
size_t decoded_frames(const fs::path& file, uint16_t channels = 2) {
  // The samples of all channels are interleaved, so 88200 stereo samples are 44100 frames. A wrong
  // channel count gives a wrong length without an error.
  auto samples = testing::ffmpeg_decode_f32(file.string());
  if (!samples) throw std::runtime_error("ffmpeg cannot decode " + file.string());
  return samples->size() / channels;
}

// A recording made at test time and analysed by the real engine, with its
// caches in the test's folder, and an edit with one split in the middle.
struct Recording {
  // Must stay the first member: the cache setting takes its path from it, and members are
  // destroyed in reverse order, so the folder outlives everything that points into it.
  TempDir dir;
  testing::CacheEnv cache{dir / "cache"};
  fs::path path;
  std::shared_ptr<const Scan> scan;
  RecordingEdit edit;

  uint64_t frames() const { return scan->info.frames; }
  // Worked out here rather than taken from the job: music/Take.wav exports into music/Take, beside
  // the recording.
  fs::path folder() const { return path.parent_path() / path.stem(); }

  std::shared_ptr<const LoudnessMap> loudness() const {
    auto map = loudness_cached(path, *scan, {});
    // Throws rather than returning null, because a null map has a meaning to the runner: a job
    // that normalises would then measure the loudness itself.
    if (!map) throw std::runtime_error(map.error().text());
    return std::make_shared<const LoudnessMap>(std::move(*map));
  }

  ExportJob plan(const ExportSettings& settings, std::shared_ptr<const LoudnessMap> map = nullptr,
                 uint64_t generation = 0) const {
    // The default generation 0 matches the default of run_here, so a plain plan followed by a
    // plain run is live.
    auto planned = plan_export_job(path, scan, &edit, settings, std::move(map), generation);
    // A refusal here means the fixture is broken, so it throws. Tests that expect a refusal call
    // plan_export_job directly.
    if (!std::holds_alternative<ExportJob>(planned)) throw std::runtime_error("no job planned");
    return std::get<ExportJob>(std::move(planned));
  }
};

// Selects the path an export can take: WAV and MP3 can be copied or re-encoded as audio, while MOV
// makes video clips and needs ffmpeg.
enum class Source { wav, mp3, mov };

std::unique_ptr<Recording> recording(Source source, std::string name, double seconds = 6.0) {
  auto r = std::make_unique<Recording>();
  fs::create_directories(r->dir / "music");
  r->path = r->dir / "music" / name;
  switch (source) {
    case Source::wav: testing::tone_wav(r->path, seconds); break;
    case Source::mp3: testing::lame_mp3(r->path, {"-V2"}, seconds); break;
    case Source::mov: testing::video(r->path, seconds, true); break;
  }
  auto scan = scan_cached(r->path, {});
  if (!scan) throw std::runtime_error(scan.error().text());
  r->scan = std::make_shared<const Scan>(std::move(*scan));
  Split split;
  // Gives two kept tracks that meet at the middle: 264600 frames split at 132300. With an odd
  // count the second track is one frame longer, because the division rounds down.
  split.at = r->frames() / 2;
  split.state = SplitState::Confirmed;
  r->edit.splits.push_back(split);
  return r;
}

ExportSettings settings_with(Profile profile, Normalize normalize = Normalize::off(),
                             DenoiseLevel denoise = DenoiseLevel::Off) {
  // Fields not set here keep their defaults, including the naming pattern that yields "01 - Track
  // 1".
  ExportSettings settings;
  settings.profile = profile;
  settings.normalize = normalize;
  settings.denoise = denoise;
  settings.video.crf = 35;  // small clips, quickly
  return settings;
}

bool has_replay_gain(const fs::path& file) {
  // Looks only for the presence of the tag, not its value, so it tells whether loudness reached
  // the file but not whether the gain is right.
  return testing::probe(file, "format_tags").count("TAG:REPLAYGAIN_TRACK_GAIN") > 0;
}

// ---- Planning ----

std::shared_ptr<const Scan> hand_scan(uint64_t frames, bool mp3_index = false, bool pcm = false) {
  // No file stands behind this scan, so planning tests can use paths that do not exist. An empty
  // index is enough to make an MP3 count as indexed, since the plan only depends on having one
  // here.
  auto scan = std::make_shared<Scan>();
  scan->info.sample_rate = kRate;
  scan->info.frames = frames;
  if (mp3_index) scan->mp3 = std::make_shared<const Mp3Index>();
  if (pcm) scan->info.bitrate = bitrate::Pcm{16, 1411};
  return scan;
}

// The original profile survives only where the audio can be copied, as for an MP3 with an index or
// a PCM WAV; otherwise it becomes FLAC. The extension follows the planned profile, except that
// videos get mp4 whatever the audio profile is.
TEST(PlanExportJob, PicksTheProfileTheExtensionAndWhetherClipsAreMade) {
  struct Case {
    const char* name;
    fs::path path;
    std::shared_ptr<const Scan> scan;
    Profile asked;
    Profile planned;
    std::string extension;
    bool video;
  };
  // 441000 frames, 10 s. Without an edit this is also the end of the single track.
  const uint64_t n = 10 * kRate;
  const Case cases[] = {
      {"indexed MP3 copied", "/music/Live 2024.mp3", hand_scan(n, true), Profile::original(), Profile::original(),
       "mp3", false},
      {"MP3 without an index", "/music/Live 2024.mp3", hand_scan(n), Profile::original(), Profile::flac(), "flac",
       false},
      {"upper-case WAV copied", "/music/Take.WAV", hand_scan(n, false, true), Profile::original(),
       Profile::original(), "wav", false},
      {"MOV", "/music/Clip.MOV", hand_scan(n), Profile::original(), Profile::flac(), "mp4", true},
      {"MP4 with MP3 VBR", "/music/Clip.mp4", hand_scan(n), Profile::mp3_vbr(4), Profile::mp3_vbr(4), "mp4", true},
      {"WAV to MP3 CBR", "/music/Take.wav", hand_scan(n, false, true), Profile::mp3_cbr(192), Profile::mp3_cbr(192),
       "mp3", false},
      {"WAV to FLAC", "/music/Take.wav", hand_scan(n, false, true), Profile::flac(), Profile::flac(), "flac", false},
      {"MP3 to WAV", "/music/Live 2024.mp3", hand_scan(n, true), Profile::wav16(), Profile::wav16(), "wav", false},
  };
  const auto map = std::make_shared<const LoudnessMap>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportSettings settings;
    settings.profile = c.asked;
    settings.normalize = Normalize::album(-16.0f);
    settings.denoise = DenoiseLevel::Medium;
    settings.video.crf = 23;
    // No edit: the whole recording is one track.
    auto planned = plan_export_job(c.path, c.scan, nullptr, settings, map, 7);
    ASSERT_TRUE(std::holds_alternative<ExportJob>(planned));
    const ExportJob& job = std::get<ExportJob>(planned);
    const fs::path folder = c.path.parent_path() / c.path.stem();
    const std::string stem = c.path.stem().string();
    EXPECT_EQ(job.file_name, c.path.filename().string());
    EXPECT_EQ(job.source, c.path);
    EXPECT_EQ(job.folder, folder);
    EXPECT_EQ(job.profile, c.planned);
    EXPECT_EQ(job.video, c.video);
    EXPECT_EQ(job.normalize, Normalize::album(-16.0f));
    // Comparing shared pointers compares addresses, so this and the next check prove that the job
    // shares the caller's scan and map instead of copying them.
    EXPECT_EQ(job.scan, c.scan);
    EXPECT_EQ(job.loudness, map) << "the same shared map";
    EXPECT_EQ(job.generation, 7u);
    EXPECT_EQ(job.crf, 23);
    EXPECT_EQ(job.denoise, DenoiseLevel::Medium);
    // Album normalisation is asked for, yet with this empty map the planned track keeps a gain of
    // 0 and no replay gain.
    const ExportTrack want{.path = folder / ("01 - Track 1." + c.extension), .title = "Track 1", .album = stem,
                           .number = 1, .total = 1, .start = 0, .end = n, .gain_db = 0, .replay_gain = std::nullopt};
    ASSERT_EQ(job.tracks.size(), 1u);
    EXPECT_EQ(job.tracks[0], want);
  }
}

// Splits at 100 and 200 in 300 frames make three tracks: 0 to 100, 100 to 200 and 200 to 300. The
// middle one is dropped, so the last becomes number 2 of 2 while keeping its own frame range.
TEST(PlanExportJob, NumbersOnlyTheKeptTracks) {
  RecordingEdit edit;
  edit.splits.resize(2);
  edit.splits[0].at = 100;
  edit.splits[0].track = {"Gone", true};
  edit.splits[1].at = 200;
  // The surrounding spaces must be gone both from the title tag and from the file name built with
  // the pattern.
  edit.splits[1].track = {"  Last one  ", false};
  ExportSettings settings;
  settings.naming = "{n}. {title} ({source})";
  settings.profile = Profile::flac();
  auto planned = plan_export_job("/music/Set.wav", hand_scan(300, false, true), &edit, settings, nullptr, 0);
  ASSERT_TRUE(std::holds_alternative<ExportJob>(planned));
  const auto& tracks = std::get<ExportJob>(planned).tracks;
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0].path, "/music/Set/1. Track 1 (Set).flac");
  EXPECT_EQ(tracks[1].path, "/music/Set/2. Last one (Set).flac");
  EXPECT_EQ(tracks[1].title, "Last one");
  EXPECT_EQ(tracks[1].album, "Set");
  EXPECT_EQ(std::pair(tracks[0].number, tracks[0].total), std::pair(uint64_t{1}, uint64_t{2}));
  EXPECT_EQ(std::pair(tracks[1].number, tracks[1].total), std::pair(uint64_t{2}, uint64_t{2}));
  EXPECT_EQ(std::pair(tracks[0].start, tracks[0].end), std::pair(uint64_t{0}, uint64_t{100}));
  EXPECT_EQ(std::pair(tracks[1].start, tracks[1].end), std::pair(uint64_t{200}, uint64_t{300}));
}

TEST(PlanExportJob, RefusesWithoutAFolderOrAKeptTrack) {
  // The part before the first split has its own drop flag in head, so leaving everything out takes
  // both flags.
  RecordingEdit all_out;
  all_out.head.drop = true;
  all_out.splits.resize(1);
  all_out.splits[0].at = 100;
  all_out.splits[0].track.drop = true;
  struct Case {
    fs::path path;
    const RecordingEdit* edit;
    PlanRefusal refusal;
  };
  // Every NoFolder path lacks a usable stem. "/", "" and "/music/" have an empty file name, and
  // "..wav" has the stem ".", which would make the export folder the music folder itself.
  const Case cases[] = {
      {"/music/Set.wav", &all_out, PlanRefusal::NothingKept},
      {"/", nullptr, PlanRefusal::NoFolder},
      {"", nullptr, PlanRefusal::NoFolder},
      {"/music/", nullptr, PlanRefusal::NoFolder},
      {"/music/..wav", nullptr, PlanRefusal::NoFolder},
  };
  for (const Case& c : cases) {
    auto planned = plan_export_job(c.path, hand_scan(300, false, true), c.edit, ExportSettings{}, nullptr, 0);
    ASSERT_TRUE(std::holds_alternative<PlanRefusal>(planned)) << c.path;
    EXPECT_EQ(std::get<PlanRefusal>(planned), c.refusal) << c.path;
  }
}

// ---- The job runner ----

TEST(RunExportJob, ANormalisingJobMeasuresOnceThenWritesTaggedTracks) {
  auto r = recording(Source::wav, "Take.wav");
  const auto settings = settings_with(Profile::mp3_vbr(2), Normalize::track(-16.0f));
  // run_here takes its job by value, so this copy still lists the planned tracks after the run.
  const ExportJob job = r->plan(settings);
  const auto msgs = run_here(job);
  const std::string folder = r->folder().string();
  // Comparing the whole list also proves that measuring happens once for both tracks, and that an
  // audio track reports its start but no progress in between.
  EXPECT_EQ(describe(msgs), (std::vector<std::string>{
                                "Take.wav: Measuring",
                                "Loudness " + r->path.string(),
                                "Take.wav: Exporting 0/2 0.000000",
                                "Take.wav: Exporting 1/2 0.000000",
                                "Take.wav: Done " + folder + " 2",
                            }));
  EXPECT_EQ(file_names(r->folder()), (std::vector<std::string>{"01 - Track 1.mp3", "02 - Track 2.mp3"}));
  for (const ExportTrack& track : job.tracks) {
    SCOPED_TRACE(track.path.string());
    // Allows 441 frames of difference, since an MP3 encoder and decoder can add or drop some
    // samples at the ends.
    EXPECT_NEAR(double(decoded_frames(track.path)), double(track.end - track.start), 0.01 * kRate);
    EXPECT_TRUE(has_replay_gain(track.path));
    EXPECT_EQ(testing::probe(track.path, "format_tags=album").at("TAG:album"), "Take");
  }

  // The map sent is the one a later plan passes in: nothing is measured again.
  const auto map = std::get<export_msg::Loudness>(msgs[1]).map;
  ASSERT_TRUE(map);
  // Compares contents, not addresses: the map from the message must equal the one the cached
  // lookup answers.
  EXPECT_EQ(*map, *r->loudness());
  // Clears the first run's files, so the tags checked below can only come from the second run.
  fs::remove_all(r->folder());
  EXPECT_EQ(describe(run_here(r->plan(settings, map))), (std::vector<std::string>{
                                                            "Take.wav: Exporting 0/2 0.000000",
                                                            "Take.wav: Exporting 1/2 0.000000",
                                                            "Take.wav: Done " + folder + " 2",
                                                        }));
  for (const ExportTrack& track : job.tracks) EXPECT_TRUE(has_replay_gain(track.path)) << track.path;
}

TEST(RunExportJob, TakesOnlyTheStepsTheJobNeeds) {
  struct Case {
    const char* name;
    Source source;
    Profile profile;
    Normalize normalize;
    DenoiseLevel denoise;
    bool known_map;
    std::vector<std::string> steps;  // before the two tracks
    bool replay_gain;
  };
  // A copy leaves the audio as it is, so it skips measuring and noise learning even when both are
  // asked for. Tags depend on whether a map is there, not on normalising: a known map tags a copy,
  // and a FLAC with normalising off.
  const Case cases[] = {
      {"a byte copy is never measured", Source::mp3, Profile::original(), Normalize::track(-14.0f),
       DenoiseLevel::Strong, false, {}, false},
      {"a byte copy with a known map is tagged", Source::mp3, Profile::original(), Normalize::track(-14.0f),
       DenoiseLevel::Off, true, {}, true},
      {"a known map tags without normalising", Source::wav, Profile::flac(), Normalize::off(), DenoiseLevel::Off,
       true, {}, true},
      {"no normalisation, no map, no tags", Source::wav, Profile::flac(), Normalize::off(), DenoiseLevel::Off, false,
       {}, false},
      {"noise is learned for a re-encoding", Source::wav, Profile::wav16(), Normalize::off(), DenoiseLevel::Light,
       false, {"LearningNoise"}, false},
      {"measured, then the noise learned", Source::mp3, Profile::flac(), Normalize::album(-20.0f),
       DenoiseLevel::Medium, false, {"Measuring", "Loudness", "LearningNoise"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = recording(c.source, c.source == Source::mp3 ? "Live.mp3" : "Take.wav", 4.0);
    const ExportJob job = r->plan(settings_with(c.profile, c.normalize, c.denoise), c.known_map ? r->loudness() : nullptr);
    std::vector<std::string> steps;
    // Keeps only the steps before the tracks. Exporting and Done are left out, but a Failed or
    // Cancelled would land in the list and fail the comparison.
    for (const ExportMsg& msg : run_here(job)) {
      const ExportState* state = state_of(msg);
      if (!state) {
        steps.push_back("Loudness");
      } else if (!std::holds_alternative<Exporting>(*state) && !std::holds_alternative<Done>(*state)) {
        steps.push_back(describe(*state));
      }
    }
    EXPECT_EQ(steps, c.steps);
    // The allowed difference of 0.02 * kRate is 882 frames, wider than in the test above because
    // the MP3 copy already loses 529 of them.
    for (const ExportTrack& track : job.tracks) {
      // An MP3 copy from frame 0 loses the decoder's delay of 529 frames.
      EXPECT_NEAR(double(decoded_frames(track.path)), double(track.end - track.start), 0.02 * kRate) << track.path;
      EXPECT_EQ(has_replay_gain(track.path), c.replay_gain) << track.path;
    }
  }
}

TEST(RunExportJob, AFailingStepEndsTheJobWithItsContext) {
  struct Case {
    const char* name;
    ExportSettings settings;
    std::vector<std::string> before;
    std::string prefix;
  };
  const Case cases[] = {
      {"measuring", settings_with(Profile::flac(), Normalize::track(-14.0f)), {"Measuring"}, "measuring loudness: "},
      {"learning the noise", settings_with(Profile::flac(), Normalize::off(), DenoiseLevel::Light), {"LearningNoise"},
       "learning the background noise: "},
      {"writing a track", settings_with(Profile::flac()), {"Exporting 0/2 0.000000"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = recording(Source::wav, "Take.wav", 2.0);
    const ExportJob job = r->plan(c.settings);
    // Removed only after planning, so the job itself is valid and the first step that opens the
    // file fails. Only the scan was cached by then, not the loudness, so measuring has to read the
    // file.
    fs::remove(r->path);  // analysed, then gone
    auto msgs = describe(run_here(job));
    // Exactly one message after the expected ones: the failure is final, and no later step or
    // second track is tried.
    ASSERT_EQ(msgs.size(), c.before.size() + 1);
    for (size_t i = 0; i < c.before.size(); ++i) EXPECT_EQ(msgs[i], "Take.wav: " + c.before[i]);
    // The engine's error, its causes after ": ", the step's context in front.
    const std::string failed = "Take.wav: Failed " + c.prefix;
    EXPECT_TRUE(msgs.back().starts_with(failed)) << msgs.back();
    EXPECT_TRUE(msgs.back().ends_with(": No such file or directory (os error 2)")) << msgs.back();
    EXPECT_FALSE(fs::exists(r->folder()));
  }
}

TEST(RunExportJob, AStaleJobWritesNothing) {
  auto r = recording(Source::wav, "Take.wav", 2.0);
  // Planned under 3 and run under 4. Cancelled is the only message, so the number is checked
  // before measuring or writing starts.
  EXPECT_EQ(describe(run_here(r->plan(settings_with(Profile::flac()), nullptr, 3), 4)),
            std::vector<std::string>{"Take.wav: Cancelled"});
  EXPECT_FALSE(fs::exists(r->folder()));
}

TEST(RunExportJob, ACancelStopsTheTrackBeingWrittenAndRemovesIt) {
  // A full minute of audio keeps the first track encoding long enough for the cancel to arrive in
  // the middle of it.
  auto r = recording(Source::wav, "Take.wav", 60.0);
  const ExportJob job = r->plan(settings_with(Profile::mp3_vbr(2)));
  auto [sender, receiver] = make_channel<ExportMsg>();
  // The runner holds a reference to this counter, so the thread has to be joined before the
  // counter goes out of scope.
  std::atomic<uint64_t> live{0};
  std::thread runner([&live, job, sender = sender] { run_export_job(job, live, sender); });
  // The first file to show is the first track's, under its temporary name.
  for (auto until = std::chrono::steady_clock::now() + 30s; file_names(r->folder()).empty();) {
    // Leaves the loop instead of asserting: returning from the test with the thread still joinable
    // would terminate the whole program. The message comparison below reports the problem instead.
    if (std::chrono::steady_clock::now() > until) break;
    std::this_thread::sleep_for(1ms);
  }
  // The live number becomes 1 while the job carries 0. No other signal is sent, so the runner has
  // to look at the counter while it writes.
  live.fetch_add(1);
  runner.join();
  std::vector<std::string> msgs;
  while (auto msg = receiver.try_recv()) msgs.push_back(describe(*msg));
  EXPECT_EQ(msgs, (std::vector<std::string>{"Take.wav: Exporting 0/2 0.000000", "Take.wav: Cancelled"}));
  EXPECT_EQ(file_names(r->folder()), std::vector<std::string>{});
}

TEST(ClipProgress, SendsOnlyStepsOfAHundredth) {
  auto [sender, receiver] = make_channel<ExportMsg>();
  const ProgressFn progress = clip_progress(sender, "Clip.mov", 1, 3);
  // The first three values are less than 0.01 above the start at 0, so nothing is sent. After 0.25
  // the NaN, 0.255 and 0.2599 are dropped and 0.27 passes, being 0.02 higher. The repeated 0.5 is
  // sent once. The opening 0 of a clip therefore comes from the runner.
  for (float f : {0.0f, 0.005f, 0.0099f, 0.25f, std::nanf(""), 0.255f, 0.2599f, 0.27f, 0.5f, 0.5f, 1.0f})
    progress(f);
  std::vector<std::string> sent;
  while (auto msg = receiver.try_recv()) sent.push_back(describe(*msg));
  EXPECT_EQ(sent, (std::vector<std::string>{
                      "Clip.mov: Exporting 1/3 0.250000",
                      "Clip.mov: Exporting 1/3 0.270000",
                      "Clip.mov: Exporting 1/3 0.500000",
                      "Clip.mov: Exporting 1/3 1.000000",
                  }));
}

// ---- Videos ----

TEST(RunExportJob, AFirstVideoExportInstallsFfmpegThenWritesTaggedClips) {
  testing::FfmpegReleases releases;
  // Set before the run, so the job looks for ffmpeg in the fixture's folder and has to install the
  // published release rather than find one of the user's.
  EnvVar data("XDG_DATA_HOME", releases.dir.path().c_str());
  releases.publish(testing::ffmpeg_wrapper_release());
  auto r = recording(Source::mov, "Clip.mov", 2.0);
  const ExportJob job = r->plan(settings_with(Profile::original(), Normalize::track(-16.0f)));
  const auto msgs = run_here(job);

  // How many progress messages arrive depends on timing, so they are sorted into piles and checked
  // by rule. Only the rest is compared word for word.
  std::vector<float> install;
  std::vector<std::vector<float>> clips(2);
  std::vector<std::string> rest;
  for (const ExportMsg& msg : msgs) {
    const ExportState* state = state_of(msg);
    if (state && std::holds_alternative<InstallingFfmpeg>(*state)) {
      EXPECT_TRUE(clips[0].empty()) << "installing after the first clip started";
      install.push_back(std::get<InstallingFfmpeg>(*state).fraction);
    } else if (state && std::holds_alternative<Exporting>(*state)) {
      const auto& exporting = std::get<Exporting>(*state);
      // Guards the index into clips. A track number of 2 or more would write past the end.
      ASSERT_LT(exporting.track, 2u);
      EXPECT_EQ(exporting.of, 2u);
      if (exporting.track == 1) {
        EXPECT_FALSE(clips[0].empty());
      }
      clips[exporting.track].push_back(exporting.fraction);
    } else {
      rest.push_back(state ? describe(*state) : "Loudness");
    }
  }
  // At least the 0, one value on the way and the 1, in rising order, so a download that jumps from
  // start to end fails here.
  ASSERT_GE(install.size(), 3u);
  EXPECT_EQ(install.front(), 0.0f);
  EXPECT_TRUE(std::is_sorted(install.begin(), install.end()));
  EXPECT_EQ(install.back(), 1.0f);
  for (const auto& fractions : clips) {
    ASSERT_GE(fractions.size(), 2u) << "a clip reported no progress";
    EXPECT_EQ(fractions.front(), 0.0f);
    // The same hundredth that clip_progress uses as its smallest step, here seen through a real
    // encoding.
    for (size_t i = 1; i < fractions.size(); ++i) EXPECT_GE(fractions[i] - fractions[i - 1], 0.01f);
  }
  EXPECT_EQ(rest, (std::vector<std::string>{"Measuring", "Loudness", "Done " + r->folder().string() + " 2"}));
  EXPECT_EQ(file_names(r->folder()), (std::vector<std::string>{"01 - Track 1.mp4", "02 - Track 2.mp4"}));
  for (const ExportTrack& track : job.tracks) {
    SCOPED_TRACE(track.path.string());
    EXPECT_EQ(testing::stream_types(track.path), (std::vector<std::string>{"video", "audio"}));
    // The 2 s video is split in the middle, so each clip lasts about 1 s. The margin covers cuts
    // that fall on whole video frames and audio packets.
    EXPECT_NEAR(std::stod(testing::probe(track.path, "format=duration").at("duration")), 1.0, 0.15);
    const auto tags = testing::probe(track.path, "format_tags");
    EXPECT_EQ(tags.at("TAG:title"), track.title);
    EXPECT_EQ(tags.at("TAG:album"), "Clip");
    EXPECT_EQ(tags.at("TAG:track"), std::to_string(track.number) + "/2");
  }
}

TEST(RunExportJob, FfmpegThatCannotBeInstalledFailsTheVideoJob) {
  testing::FfmpegReleases releases;  // publishes nothing
  EnvVar data("XDG_DATA_HOME", releases.dir.path().c_str());
  auto r = recording(Source::mov, "Clip.mov", 1.0);
  auto msgs = describe(run_here(r->plan(settings_with(Profile::flac()))));
  // Only the start of the install and its failure: ffmpeg is needed before the first clip, so no
  // Exporting comes and no folder is made.
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0], "Clip.mov: InstallingFfmpeg 0.000000");
  EXPECT_TRUE(msgs[1].starts_with("Clip.mov: Failed installing ffmpeg: Could not download ")) << msgs[1];
  EXPECT_FALSE(fs::exists(r->folder()));
}

// ---- The worker thread ----

// An ffmpeg in the tools folder that starts its partial file, then reports
// until it is stopped (for ten seconds at most, should nothing stop it).
testing::FakeFfmpeg stalling_ffmpeg(const fs::path& tools) {
  // 500 rounds of 0.02 s are the ten seconds. It reports that it continues but never a position,
  // so the fraction stays at 0, and the final exit 1 turns a cancel that never came into a failed
  // job rather than a finished one.
  return testing::FakeFfmpeg(tools, "echo started > \"$part\"\n"
                                    "i=0; while [ $i -lt 500 ]; do echo progress=continue; sleep 0.02; i=$((i+1)); done\n"
                                    "exit 1");
}

TEST(ExportWorker, RunsJobsInOrderOnItsNamedThreadAndSurvivesAFailure) {
  // Threads are told apart by id, so those already running are ignored, and the multiset would
  // show a second new thread of the same name. The names are read right after the spawn, so the
  // thread has to carry its name by then.
  const auto before = testing::thread_names();
  ExportWorker worker = spawn_export_worker();
  std::multiset<std::string> started;
  for (const auto& [id, name] : testing::thread_names())
    if (!before.count(id)) started.insert(name);
  EXPECT_EQ(started, std::multiset<std::string>{"sonivera-export"});

  auto broken = recording(Source::wav, "Broken.wav", 2.0);
  auto fine = recording(Source::wav, "Fine.wav", 2.0);
  // Both jobs use generation 0, so this test also needs a new worker to start counting at 0.
  ExportJob failing = broken->plan(settings_with(Profile::flac()));
  fs::remove(broken->path);
  ASSERT_TRUE(worker.jobs.send(std::move(failing)));
  ASSERT_TRUE(worker.jobs.send(fine->plan(settings_with(Profile::wav16()))));
  const auto msgs = describe(until_final(*worker.messages, {"Broken.wav", "Fine.wav"}));
  // Two messages from the broken recording, then three from the good one: the start of each of its
  // two tracks and Done. Since they do not mix, the second job began after the first had failed.
  ASSERT_EQ(msgs.size(), 5u) << ::testing::PrintToString(msgs);
  EXPECT_EQ(msgs[0], "Broken.wav: Exporting 0/2 0.000000");
  EXPECT_TRUE(msgs[1].starts_with("Broken.wav: Failed ")) << msgs[1];
  EXPECT_EQ(msgs[4], "Fine.wav: Done " + fine->folder().string() + " 2");
  EXPECT_EQ(file_names(fine->folder()), (std::vector<std::string>{"01 - Track 1.wav", "02 - Track 2.wav"}));
}

TEST(ExportWorker, ACancelStopsTheRunningClipAndTheJobWaitingBehindIt) {
  TempDir data;
  // Has to come before tools_dir is asked for, otherwise the fake ffmpeg would go into the real
  // tools folder.
  EnvVar xdg("XDG_DATA_HOME", data.path().c_str());
  const fs::path tools = tools_dir();
  fs::create_directories(tools);
  const testing::FakeFfmpeg ffmpeg = stalling_ffmpeg(tools);
  auto clip = recording(Source::mov, "Clip.mov", 2.0);
  auto waiting = recording(Source::wav, "Take.wav", 2.0);

  ExportWorker worker = spawn_export_worker();
  // Both jobs take the number that is live now, so a single step of the counter makes the running
  // and the waiting one stale together.
  const uint64_t generation = worker.generation->load();
  ASSERT_TRUE(worker.jobs.send(clip->plan(settings_with(Profile::flac()), nullptr, generation)));
  ASSERT_TRUE(worker.jobs.send(waiting->plan(settings_with(Profile::flac()), nullptr, generation)));

  const fs::path part = clip->folder() / "01 - Track 1.mp4.part";
  // Two waits are needed, since the Exporting message can arrive before ffmpeg has created its
  // file. Cancelling between the two would not show that a started file is removed.
  auto msgs = describe(until(*worker.messages, [&](const ExportMsg& msg) {
    const ExportState* state = state_of(msg);
    return state && std::holds_alternative<Exporting>(*state);
  }));
  for (auto until = std::chrono::steady_clock::now() + 30s; !fs::exists(part);) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the clip never started";
    std::this_thread::sleep_for(5ms);
  }
  worker.generation->fetch_add(1);

  for (auto& msg : describe(until_final(*worker.messages, {"Clip.mov", "Take.wav"}))) msgs.push_back(msg);
  // The install step reports 0 and nothing more, because an ffmpeg is already in the tools folder.
  // The waiting job reports Cancelled without having started a track.
  EXPECT_EQ(msgs, (std::vector<std::string>{
                      "Clip.mov: InstallingFfmpeg 0.000000",
                      "Clip.mov: Exporting 0/2 0.000000",
                      "Clip.mov: Cancelled",
                      "Take.wav: Cancelled",
                  }));
  EXPECT_EQ(file_names(clip->folder()), std::vector<std::string>{}) << "no .part left";
  EXPECT_FALSE(fs::exists(waiting->folder()));
}

TEST(ExportWorker, TheAppsWorkerReportsToTheTick) {
  ui::TestHost host;
  App app = App::create(testing::null_output_workers(testing::no_scans()));
  const ExportWorker worker = app.export_worker.peek();
  ExportJob job;
  job.file_name = "take.wav";
  job.scan = std::make_shared<const Scan>();
  // One ahead of the live number is cancelled just like one behind, so a difference is enough to
  // stop a job. That also lets a job without a source or tracks go through the worker.
  job.generation = worker.generation->load() + 1;  // planned before a cancel it has not seen
  ASSERT_TRUE(worker.jobs.send(std::move(job)));
  EXPECT_EQ(describe(until_final(*worker.messages, {"take.wav"})), std::vector<std::string>{"take.wav: Cancelled"});
}

// The split matters beyond display: queueing leaves a busy recording alone, and until_final waits
// for the first state that is not busy.
TEST(ExportState, TheFirstFiveStatesAreBusy) {
  const std::pair<ExportState, bool> cases[] = {
      {Queued{}, true},
      {Measuring{}, true},
      {LearningNoise{}, true},
      {InstallingFfmpeg{0.5f}, true},
      {Exporting{1, 3, 0.2f}, true},
      {Done{"/out", 3}, false},
      {Failed{"every track is left out"}, false},
      {Cancelled{}, false},
  };
  for (const auto& [state, busy] : cases) EXPECT_EQ(is_busy(state), busy) << state.index();
}

// ---- The window's actions ----

// A window on a folder of 2 s tones made at test time: the real App with its
// export thread, each recording analysed by the engine and marked ready
// without the scanner, the caches and preferences in the test's folder.
struct ActionWindow {
  // The order of these members counts: the folder comes first, then the cache and preference
  // settings that point into it, then the host, and the app last, so it starts with all of them in
  // place.
  TempDir dir;
  testing::CacheEnv cache{dir / "cache"};
  EnvVar config{"XDG_CONFIG_HOME", (dir / "config").c_str()};
  fs::path folder = dir / "music";
  ui::TestHost host;
  App app = App::create(testing::null_output_workers(testing::no_scans()));

  fs::path path(const std::string& name) const { return folder / name; }
  fs::path cutlist_file() const { return folder / kCutlistFileName; }

  // The recordings, listed in this order, the first current; none analysed.
  void open(const std::vector<std::string>& names) {
    fs::create_directories(folder);
    // Files that are already there are kept, which lets a fixture put a video under one of the
    // names before calling this.
    for (const auto& name : names)
      if (!fs::exists(path(name))) testing::tone_wav(path(name), 2.0);
    // A fatal assertion leaves only this helper, not the test that called it, so the test goes on
    // with whatever was opened.
    ASSERT_TRUE(testing::open_for_test(app, folder, names));
  }
  void scanned(const std::string& name, ScanState state) {
    // Scans are stored under the full path, while the cut list and the export states use the bare
    // file name.
    app.scans.update([&](auto& scans) { scans[path(name)] = std::move(state); });
  }
  void ready(const std::string& name) {
    auto scan = scan_file(path(name), {});
    ASSERT_TRUE(scan) << scan.error().text();
    scanned(name, scan_state::Ready{std::make_shared<const Scan>(std::move(*scan))});
  }
  void edit(const std::string& name, const std::function<void(RecordingEdit&)>& change) {
    // A recording without an entry gets one here, so merely calling this changes which recordings
    // the cut list knows.
    app.cutlist.update([&](Cutlist& cutlist) { change(cutlist.entry(name)); });
  }
  void status(const std::string& name, RecordingStatus status) {
    edit(name, [&](RecordingEdit& e) { e.status = status; });
  }

  std::map<std::string, std::string> states() const {
    std::map<std::string, std::string> out;
    for (const auto& [name, state] : app.exports.peek()) out[name] = describe(state);
    return out;
  }
  // The worker's messages until each named recording reached a final state.
  std::vector<std::string> finish(std::set<std::string> names) {
    // Reads the worker's channel directly and bypasses the tick, so app.exports does not change: a
    // recording that finished this way still shows as Queued. Messages taken here are also lost to
    // a later tick_until.
    return describe(until_final(*app.export_worker.peek().messages, std::move(names)));
  }
  // The window's tick on virtual time, pass after pass, until `reached`.
  bool tick_until(const std::function<bool()>& reached) {
    // Each pass moves the virtual clock by 16 ms, then takes in the worker's messages, then tests
    // the condition, so the condition sees what just arrived. The worker itself runs in real time.
    return testing::eventually([&] {
      host.advance(16ms);
      poll_workers(app);
      return reached();
    });
  }
  std::string state(const std::string& name) const {
    // A recording that was never queued has no entry, which reads as "none" rather than as a
    // state.
    const auto found = app.exports.peek().find(name);
    return found == app.exports.peek().end() ? "none" : describe(found->second);
  }

  std::string done(const std::string& stem, int tracks) const {
    return "Done " + (folder / stem).string() + " " + std::to_string(tracks);
  }
};

// Gives tests the window's helpers as their own members. Tests with a table of cases make a fresh
// ActionWindow for each case instead.
struct ExportActions : ::testing::Test, ActionWindow {};

TEST_F(ExportActions, TheCurrentRecordingIsQueuedOnceWithoutAWord) {
  open({"a.wav", "b.wav"});
  ready("a.wav");
  ready("b.wav");
  export_current_recording(app);
  export_current_recording(app);  // finds it busy
  // No tick has run, so this shows what queueing wrote, even if the worker has already started on
  // the file.
  EXPECT_EQ(states(), (std::map<std::string, std::string>{{"a.wav", "Queued"}}));
  EXPECT_EQ(app.error.peek(), std::nullopt);

  // Jobs run in order: a second job of a.wav would report before b.wav's.
  ASSERT_TRUE(queue_export(app, path("b.wav")));
  const auto msgs = finish({"a.wav", "b.wav"});
  EXPECT_EQ(msgs, (std::vector<std::string>{"a.wav: Exporting 0/1 0.000000", "a.wav: " + done("a", 1),
                                            "b.wav: Exporting 0/1 0.000000", "b.wav: " + done("b", 1)}));
  EXPECT_EQ(file_names(folder / "a"), std::vector<std::string>{"01 - Track 1.wav"});
}

TEST(ExportRefusals, ARecordingThatCannotBeExportedYetSaysWhy) {
  struct Case {
    const char* name;
    std::function<void(ActionWindow&)> prepare;
    std::map<std::string, std::string> states;  // after the refusal
  };
  // Only leaving out every track is recorded as a Failed state. The other cases leave the states
  // empty and show just in the window's error, which has the same text for all of them.
  const Case cases[] = {
      {"every track left out",
       [](ActionWindow& t) {
         t.ready("take.wav");
         t.edit("take.wav", [](RecordingEdit& e) { e.head.drop = true; });
       },
       {{"take.wav", "Failed every track is left out"}}},
      {"still analysing", [](ActionWindow& t) { t.scanned("take.wav", scan_state::Analysing{0.5f}); }, {}},
      {"the analysis failed", [](ActionWindow& t) { t.scanned("take.wav", scan_state::Failed{"unreadable"}); }, {}},
      {"never analysed", [](ActionWindow&) {}, {}},
      // A file name that leaves no stem to name the export folder after.
      {"no export folder",
       [](ActionWindow& t) {
         testing::tone_wav(t.path("..wav"), 1.0);
         // Replaces the list, so the oddly named file becomes the current recording in place of
         // take.wav.
         t.app.files.set({t.path("..wav")});
         t.ready("..wav");
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActionWindow t;
    t.open({"take.wav"});
    c.prepare(t);
    export_current_recording(t.app);
    EXPECT_EQ(t.states(), c.states);
    EXPECT_EQ(t.app.error.peek(), "This recording can't be exported yet (still analysing, or nothing kept).");
    EXPECT_FALSE(fs::exists(t.folder / "take"));
  }

  ActionWindow t;
  t.open({"take.wav"});
  t.ready("take.wav");
  // Without a selection the action does nothing and sets no error, unlike a recording that is
  // refused.
  t.app.selected.set(std::nullopt);
  export_current_recording(t.app);
  EXPECT_EQ(t.states(), (std::map<std::string, std::string>{})) << "no current recording";
  EXPECT_EQ(t.app.error.peek(), std::nullopt);
}

TEST_F(ExportActions, TheDoneRecordingsAreQueuedInListOrderAndTheRefusedCounted) {
  open({"a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav"});
  // b.wav is left out on purpose: it is the one still being analysed further down.
  for (const char* name : {"a.wav", "c.wav", "d.wav", "e.wav", "f.wav"}) ready(name);
  status("e.wav", RecordingStatus::InProgress);
  status("d.wav", RecordingStatus::Exported);
  // f.wav has no entry at all.
  export_done_recordings(app);
  EXPECT_EQ(app.error.peek(), "No recording is marked done yet (⌘Enter marks one).");
  EXPECT_EQ(states(), (std::map<std::string, std::string>{}));

  app.error.set(std::nullopt);
  // Marked in reverse, so that a.wav running before c.wav proves the queue follows the list and
  // not the order of marking.
  for (const char* name : {"c.wav", "b.wav", "a.wav"}) status(name, RecordingStatus::Done);
  scanned("b.wav", scan_state::Analysing{0.2f});
  export_done_recordings(app);
  EXPECT_EQ(app.error.peek(), "1 recording(s) skipped: still analysing, or nothing kept.");
  EXPECT_EQ(states(), (std::map<std::string, std::string>{{"a.wav", "Queued"}, {"c.wav", "Queued"}}));
  EXPECT_EQ(finish({"a.wav", "c.wav"}),
            (std::vector<std::string>{"a.wav: Exporting 0/1 0.000000", "a.wav: " + done("a", 1),
                                      "c.wav: Exporting 0/1 0.000000", "c.wav: " + done("c", 1)}));

  // Once b.wav is analysed every one is on its way: the busy two count as
  // queued and are not queued again.
  app.error.set(std::nullopt);
  // finish took the messages past the tick, so a.wav and c.wav still show as Queued at this point
  // although their files are written. That is what makes them the busy two.
  ready("b.wav");
  export_done_recordings(app);
  EXPECT_EQ(app.error.peek(), std::nullopt);
  EXPECT_EQ(finish({"b.wav"}), (std::vector<std::string>{"b.wav: Exporting 0/1 0.000000", "b.wav: " + done("b", 1)}));
  for (const char* stem : {"d", "e", "f"}) EXPECT_FALSE(fs::exists(folder / stem)) << stem;
}

TEST_F(ExportActions, AFinishedStateIsQueuedOverAndABusyOneLeftAlone) {
  const std::pair<ExportState, std::string> cases[] = {
      {Cancelled{}, "Queued"},
      {Done{"/music/take", 2}, "Queued"},
      {Failed{"disk full"}, "Queued"},
      {Exporting{1, 2, 0.5f}, "Exporting 1/2 0.500000"},
  };
  open({"take.wav"});
  ready("take.wav");
  for (const auto& [before, after] : cases) {
    SCOPED_TRACE(describe(before));
    app.exports.set({{"take.wav", before}});
    // True means the recording is on its way, so a busy one answers true as well, though no job is
    // added for it.
    EXPECT_TRUE(queue_export(app, path("take.wav")));
    EXPECT_EQ(states(), (std::map<std::string, std::string>{{"take.wav", after}}));
  }
  // Three of the four cases queued a job, and the wait ends at the first one's final state. The
  // two others may still be running when the window is torn down.
  EXPECT_EQ(finish({"take.wav"}).back(), "take.wav: " + done("take", 1));
}

TEST_F(ExportActions, ACancelWithNothingRunningOnlyRaisesTheGeneration) {
  const std::map<std::string, ExportState> finished = {{"a.wav", Done{"/music/a", 2}},
                                                       {"b.wav", Failed{"disk full"}}, {"c.wav", Cancelled{}}};
  app.exports.set(finished);
  const uint64_t before = app.export_worker.peek().generation->load();
  cancel_exports(app);
  // The number rises even with no job to stop, and finished states stay as they are instead of
  // turning into Cancelled.
  EXPECT_EQ(app.export_worker.peek().generation->load(), before + 1);
  EXPECT_EQ(app.exports.peek(), finished);
}

// The window with "clip.mov" in its folder, whose export stalls in an
// ffmpeg of the tools folder until a cancel stops it.
struct StalledClip : ExportActions {
  // The base class already holds the app by the time this is set. That works because the tools
  // folder is looked up when an export needs it, not when the app is created. It must stay above
  // ffmpeg, whose initialiser asks for that folder.
  EnvVar data{"XDG_DATA_HOME", (dir / "data").c_str()};
  testing::FakeFfmpeg ffmpeg = made_ffmpeg();
  StalledClip() {
    fs::create_directories(folder);
    // Made before open is called, which would otherwise write a tone under this name.
    testing::video(path("clip.mov"), 2.0, true);
  }
  static testing::FakeFfmpeg made_ffmpeg() {
    fs::create_directories(tools_dir());
    return stalling_ffmpeg(tools_dir());
  }
};

TEST_F(StalledClip, ACancelStopsTheRunningAndTheWaitingJobAndALaterOneRunsToItsEnd) {
  open({"clip.mov", "b.wav", "c.wav"});
  for (const char* name : {"clip.mov", "b.wav", "c.wav"}) ready(name);
  status("c.wav", RecordingStatus::Done);

  ASSERT_TRUE(queue_export(app, path("clip.mov")));
  ASSERT_TRUE(queue_export(app, path("b.wav")));
  ASSERT_TRUE(tick_until([&] { return fs::exists(folder / "clip" / "01 - Track 1.mp4.part"); }))
      << "the clip never started";
  ASSERT_TRUE(tick_until([&] { return state("clip.mov").starts_with("Exporting 0/1"); })) << state("clip.mov");
  // There is one worker thread and the clip holds it, so the second job cannot have started.
  EXPECT_EQ(state("b.wav"), "Queued");

  cancel_exports(app);
  // No tick has run since the cancel: the window marks both recordings itself, without waiting for
  // the worker to confirm.
  EXPECT_EQ(states(), (std::map<std::string, std::string>{{"clip.mov", "Cancelled"}, {"b.wav", "Cancelled"}}));
  // This job is planned after the counter rose, so it carries the new number and runs, while the
  // two before it are stale.
  export_done_recordings(app);
  EXPECT_EQ(state("c.wav"), "Queued");
  EXPECT_EQ(app.error.peek(), std::nullopt);

  // The waiting job's turn comes before the new one's.
  ASSERT_TRUE(tick_until([&] { return state("c.wav") == done("c", 1); })) << state("c.wav");
  EXPECT_EQ(states(), (std::map<std::string, std::string>{
                          {"clip.mov", "Cancelled"}, {"b.wav", "Cancelled"}, {"c.wav", done("c", 1)}}));
  EXPECT_EQ(file_names(folder / "clip"), std::vector<std::string>{}) << "the stopped clip's part removed";
  EXPECT_FALSE(fs::exists(folder / "b")) << "the waiting job wrote nothing";
  EXPECT_EQ(file_names(folder / "c"), std::vector<std::string>{"01 - Track 1.wav"});

  // The tick marked it exported, so it is done with.
  auto on_disk = Cutlist::load(folder);
  ASSERT_TRUE(on_disk) << on_disk.error().text();
  // Reading the file back shows that the new status was saved and not just set in memory. With no
  // recording left as Done, the next call has nothing to queue.
  EXPECT_EQ(on_disk->recordings.at("c.wav").status, RecordingStatus::Exported);
  export_done_recordings(app);
  EXPECT_EQ(app.error.peek(), "No recording is marked done yet (⌘Enter marks one).");
}

// The stopped job's own Cancelled comes after the recording is queued again;
// it must not hide the new run, whose progress would then be dropped.
TEST_F(StalledClip, ARecordingQueuedAgainAfterACancelShowsItsNewRun) {
  open({"clip.mov"});
  ready("clip.mov");
  const fs::path part = folder / "clip" / "01 - Track 1.mp4.part";

  ASSERT_TRUE(queue_export(app, path("clip.mov")));
  ASSERT_TRUE(tick_until([&] { return fs::exists(part) && state("clip.mov").starts_with("Exporting 0/1"); }))
      << state("clip.mov");
  cancel_exports(app);
  // The cancel set the state to Cancelled at once and this sets it back to Queued, so an Exporting
  // seen after this point belongs to the new run.
  ASSERT_TRUE(queue_export(app, path("clip.mov")));
  // Jobs report in order: the new run's progress comes after the stopped
  // one's Cancelled.
  ASSERT_TRUE(tick_until([&] { return state("clip.mov").starts_with("Exporting 0/1"); })) << state("clip.mov");
  EXPECT_TRUE(queue_export(app, path("clip.mov"))) << "busy: not queued a third time";

  cancel_exports(app);  // stops the stalled ffmpeg
  ASSERT_TRUE(tick_until([&] { return !fs::exists(part); }));
}

TEST_F(ExportActions, TheSettersSaveAtOnceAndANewFormatEndsTheABPreview) {
  struct Case {
    const char* name;
    ExportSettings before;
    std::function<void(App)> change;
    std::optional<ExportSettings> saved;  // none: nothing written
    bool preview_ends;
  };
  // Builds on the default settings with MP3 V2 as the profile. The untouched video quality is 18,
  // as the row that sets 18 and writes nothing shows.
  const auto with = [](std::function<void(ExportSettings&)> change) {
    ExportSettings settings;
    settings.profile = Profile::mp3_vbr(2);
    change(settings);
    return settings;
  };
  const auto same = [](ExportSettings&) {};
  // Setting the profile, noise level or video quality to its current value writes nothing, while
  // setting the same loudness again still writes the file. Only a profile or noise change that
  // takes effect ends the preview; video quality and loudness leave it playing.
  const Case cases[] = {
      {"MP3 V2 to V0", with(same), [](App a) { set_profile(a, Profile::mp3_vbr(0)); },
       with([](auto& s) { s.profile = Profile::mp3_vbr(0); }), true},
      {"MP3 CBR 320 to 128", with([](auto& s) { s.profile = Profile::mp3_cbr(320); }),
       [](App a) { set_profile(a, Profile::mp3_cbr(128)); }, with([](auto& s) { s.profile = Profile::mp3_cbr(128); }),
       true},
      {"FLAC to FLAC", with([](auto& s) { s.profile = Profile::flac(); }), [](App a) { set_profile(a, Profile::flac()); },
       std::nullopt, false},
      {"MP3 V2 to V2", with(same), [](App a) { set_profile(a, Profile::mp3_vbr(2)); }, std::nullopt, false},
      {"noise off to light", with(same), [](App a) { set_denoise(a, DenoiseLevel::Light); },
       with([](auto& s) { s.denoise = DenoiseLevel::Light; }), true},
      {"noise light to light", with([](auto& s) { s.denoise = DenoiseLevel::Light; }),
       [](App a) { set_denoise(a, DenoiseLevel::Light); }, std::nullopt, false},
      {"video quality 18 to 23", with(same), [](App a) { set_video_quality(a, 23); },
       with([](auto& s) { s.video.crf = 23; }), false},
      {"video quality 18 to 18", with(same), [](App a) { set_video_quality(a, 18); }, std::nullopt, false},
      {"loudness already set", with([](auto& s) { s.normalize = Normalize::track(-16.0f); }),
       [](App a) { set_normalize(a, Normalize::track(-16.0f)); },
       with([](auto& s) { s.normalize = Normalize::track(-16.0f); }), false},
      {"loudness to album", with(same), [](App a) { set_normalize(a, Normalize::album(-14.0f)); },
       with([](auto& s) { s.normalize = Normalize::album(-14.0f); }), false},
  };
  open({"take.wav"});
  const AbState preview = ab_state::Playing{.b_side = true, .profile = Profile::mp3_vbr(2), .start = 0, .end = 44'100};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the starting settings in place directly, without marking the cut list dirty, so what is
    // seen afterwards comes from the setter alone.
    app.cutlist.update([&](Cutlist& cutlist) { cutlist.export_settings = c.before; });
    fs::remove(cutlist_file());  // what the setter writes shows as the file
    app.ab.set(preview);
    c.change(app);
    EXPECT_EQ(app.dirty_since.peek(), std::nullopt) << "saved at once, or never marked";
    EXPECT_EQ(app.cutlist.peek().export_settings, c.saved.value_or(c.before));
    if (c.saved) {
      auto on_disk = Cutlist::load(folder);
      ASSERT_TRUE(on_disk) << on_disk.error().text();
      EXPECT_EQ(on_disk->export_settings, *c.saved);
    } else {
      EXPECT_FALSE(fs::exists(cutlist_file()));
    }
    EXPECT_EQ(app.ab.peek(), c.preview_ends ? AbState(ab_state::Off{}) : preview);
  }
  EXPECT_EQ(app.error.peek(), std::nullopt);
}

TEST_F(ExportActions, ASettingKeepsWhatAnotherWriterSavedAndStaysWhenTheSaveFails) {
  open({"a.wav", "b.wav"});
  status("a.wav", RecordingStatus::Done);
  mark_dirty(app);
  save_cutlist(app);
  {
    // Held for the whole load, change and save, as another program would do it. The block ends
    // before the setter runs, so the lock is free again when the window saves.
    auto lock = lock_cutlist(folder);
    ASSERT_TRUE(lock);
    auto theirs = Cutlist::load(folder);
    ASSERT_TRUE(theirs);
    theirs->entry("b.wav").head.title = "Their title";
    ASSERT_TRUE(theirs->save(folder));
  }
  set_profile(app, Profile::flac());
  auto on_disk = Cutlist::load(folder);
  ASSERT_TRUE(on_disk) << on_disk.error().text();
  EXPECT_EQ(on_disk->export_settings.profile, Profile::flac());
  EXPECT_EQ(on_disk->recordings.at("a.wav").status, RecordingStatus::Done);
  EXPECT_EQ(on_disk->recordings.at("b.wav").head.title, "Their title");
  // The window's own copy had no title for b.wav, so equality with the disk means it took over the
  // other writer's change as well.
  EXPECT_EQ(app.cutlist.peek(), *on_disk) << "the window took the merged cut list";

  // Without its folder the cut list cannot be written, which makes the next save fail.
  fs::remove_all(folder);
  set_video_quality(app, 28);
  ASSERT_TRUE(app.error.peek());
  EXPECT_TRUE(app.error.peek()->starts_with("Could not save the cutlist: ")) << *app.error.peek();
  EXPECT_EQ(app.cutlist.peek().export_settings.video.crf, 28) << "the setting stays in effect";
}

TEST_F(ExportActions, RevealingAFolderIgnoresTheOutcome) {
  std::vector<fs::path> opened;
  // Stands in for the opener while this object lives. It notes the folder and passes on the real
  // outcome, so the error that must be ignored is a genuine one.
  ScopedFolderOpener spy([&](const fs::path& folder) {
    opened.push_back(folder);
    return hearthframe::open_in_explorer(folder);  // a folder that is gone starts nothing
  });
  reveal_folder(app, folder / "gone");
  EXPECT_EQ(opened, std::vector<fs::path>{folder / "gone"});
  EXPECT_EQ(app.error.peek(), std::nullopt);
}

TEST_F(ExportActions, RevealingAFolderOpensItWithTheDesktop) {
  testing::FakePrograms fakes;
  fakes.add("xdg-open");
  // The folder has to exist, because for a missing one no program is started and there would be no
  // call to read.
  fs::create_directories(folder / "take");
  reveal_folder(app, folder / "take");
  EXPECT_EQ(fakes.next().args, std::vector<std::string>{"file://" + (folder / "take").string()});
}

// ---- The agent's blocking export ----

TEST(ExportRecordingBlocking, WritesThePlannedFilesAndAnswersThem) {
  auto r = recording(Source::mp3, "Live.mp3", 4.0);
  // A byte copy without normalisation: the map is looked for all the same,
  // so the copies carry their loudness tags.
  const ExportSettings settings = settings_with(Profile::original());
  auto report = export_recording_blocking(r->path, r->scan, &r->edit, settings);
  ASSERT_TRUE(report) << report.error().text();
  const std::vector<fs::path> want = {r->folder() / "01 - Track 1.mp3", r->folder() / "02 - Track 2.mp3"};
  // The files are listed in track order with their full paths, as the plan names them.
  EXPECT_EQ(*report, (ExportReport{r->folder(), want}));
  for (const fs::path& file : want) {
    // Each half of the 4 s recording is about 2 s, so more than one second of frames shows real
    // audio without tying the test to an exact length.
    EXPECT_GT(decoded_frames(file), kRate) << file;
    EXPECT_TRUE(has_replay_gain(file)) << file;
  }
}

TEST(ExportRecordingBlocking, AnswersWhyNothingWasWritten) {
  struct Case {
    const char* name;
    std::function<void(Recording&)> change;
    ExportSettings settings;
    std::function<std::string(const Recording&)> error_start;
    std::string error_end;
  };
  const Case cases[] = {
      {"every track left out",
       [](Recording& r) {
         r.edit.head.drop = true;
         r.edit.splits[0].track.drop = true;
       },
       settings_with(Profile::flac()), [](const Recording&) { return std::string(kEveryTrackLeftOut); }, ""},
      {"no folder", [](Recording& r) { r.path = r.path.parent_path() / "..wav"; }, settings_with(Profile::flac()),
       [](const Recording& r) { return r.path.string() + " has no folder to export into"; }, ""},
      // Measured first and again by the runner, which reports it with its cause.
      {"the measurement fails", [](Recording& r) { fs::remove(r.path); },
       settings_with(Profile::mp3_vbr(2), Normalize::track(-14.0f)),
       [](const Recording&) { return std::string("measuring loudness: "); }, ": No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = recording(Source::wav, "Take.wav", 2.0);
    c.change(*r);
    auto report = export_recording_blocking(r->path, r->scan, &r->edit, c.settings);
    ASSERT_FALSE(report);
    const std::string error = report.error().text();
    EXPECT_TRUE(error.starts_with(c.error_start(*r))) << error;
    EXPECT_TRUE(error.ends_with(c.error_end)) << error;
    // Every string ends with the empty string, so for these cases the check above proves nothing
    // and the whole text is compared instead.
    if (c.error_end.empty()) {
      EXPECT_EQ(error, c.error_start(*r));
    }
    // Spelled out from the temporary folder, because one case changes the recording's path and
    // folder() would then name a different place.
    EXPECT_FALSE(fs::exists(r->dir / "music" / "Take"));
  }
}

}  // namespace
}  // namespace sonivera
