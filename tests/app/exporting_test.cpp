#include "app/exporting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/state.h"
#include "audio/analysis_cache.h"
#include "audio/mp3_index.h"
#include "support/cache_env.h"
#include "support/command.h"
#include "support/env_var.h"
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

constexpr uint32_t kRate = 44'100;

// ---- Reading the messages ----

std::string describe(const ExportState& state) {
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
  const std::atomic<uint64_t> live{generation};
  run_export_job(std::move(job), live, sender);
  std::vector<ExportMsg> msgs;
  while (auto msg = receiver.try_recv()) msgs.push_back(std::move(*msg));
  return msgs;
}

// The worker's messages until each named recording reached a final state.
std::vector<ExportMsg> until_final(Receiver<ExportMsg>& messages, std::set<std::string> names) {
  std::vector<ExportMsg> msgs;
  while (!names.empty()) {
    auto msg = messages.recv_for(60s);
    if (!msg) {
      ADD_FAILURE() << "no final state for " << *names.begin();
      break;
    }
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
  while (auto msg = messages.recv_for(60s)) {
    msgs.push_back(std::move(*msg));
    if (stop(msgs.back())) return msgs;
  }
  ADD_FAILURE() << "the awaited message never came";
  return msgs;
}

const ExportState* state_of(const ExportMsg& msg) {
  const auto* state = std::get_if<export_msg::State>(&msg);
  return state ? &state->state : nullptr;
}

// ---- Recordings ----

std::vector<std::string> file_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Frames the ffmpeg command line decodes from the file.
size_t decoded_frames(const fs::path& file, uint16_t channels = 2) {
  auto samples = testing::ffmpeg_decode_f32(file.string());
  if (!samples) throw std::runtime_error("ffmpeg cannot decode " + file.string());
  return samples->size() / channels;
}

// A recording made at test time and analysed by the real engine, with its
// caches in the test's folder, and an edit with one split in the middle.
struct Recording {
  TempDir dir;
  testing::CacheEnv cache{dir / "cache"};
  fs::path path;
  std::shared_ptr<const Scan> scan;
  RecordingEdit edit;

  uint64_t frames() const { return scan->info.frames; }
  fs::path folder() const { return path.parent_path() / path.stem(); }

  std::shared_ptr<const LoudnessMap> loudness() const {
    auto map = loudness_cached(path, *scan, {});
    if (!map) throw std::runtime_error(map.error().text());
    return std::make_shared<const LoudnessMap>(std::move(*map));
  }

  ExportJob plan(const ExportSettings& settings, std::shared_ptr<const LoudnessMap> map = nullptr,
                 uint64_t generation = 0) const {
    auto planned = plan_export_job(path, scan, &edit, settings, std::move(map), generation);
    if (!std::holds_alternative<ExportJob>(planned)) throw std::runtime_error("no job planned");
    return std::get<ExportJob>(std::move(planned));
  }
};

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
  split.at = r->frames() / 2;
  split.state = SplitState::Confirmed;
  r->edit.splits.push_back(split);
  return r;
}

ExportSettings settings_with(Profile profile, Normalize normalize = Normalize::off(),
                             DenoiseLevel denoise = DenoiseLevel::Off) {
  ExportSettings settings;
  settings.profile = profile;
  settings.normalize = normalize;
  settings.denoise = denoise;
  settings.video.crf = 35;  // small clips, quickly
  return settings;
}

bool has_replay_gain(const fs::path& file) {
  return testing::probe(file, "format_tags").count("TAG:REPLAYGAIN_TRACK_GAIN") > 0;
}

// ---- Planning ----

std::shared_ptr<const Scan> hand_scan(uint64_t frames, bool mp3_index = false, bool pcm = false) {
  auto scan = std::make_shared<Scan>();
  scan->info.sample_rate = kRate;
  scan->info.frames = frames;
  if (mp3_index) scan->mp3 = std::make_shared<const Mp3Index>();
  if (pcm) scan->info.bitrate = bitrate::Pcm{16, 1411};
  return scan;
}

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
    EXPECT_EQ(job.scan, c.scan);
    EXPECT_EQ(job.loudness, map) << "the same shared map";
    EXPECT_EQ(job.generation, 7u);
    EXPECT_EQ(job.crf, 23);
    EXPECT_EQ(job.denoise, DenoiseLevel::Medium);
    const ExportTrack want{.path = folder / ("01 - Track 1." + c.extension), .title = "Track 1", .album = stem,
                           .number = 1, .total = 1, .start = 0, .end = n, .gain_db = 0, .replay_gain = std::nullopt};
    ASSERT_EQ(job.tracks.size(), 1u);
    EXPECT_EQ(job.tracks[0], want);
  }
}

TEST(PlanExportJob, NumbersOnlyTheKeptTracks) {
  RecordingEdit edit;
  edit.splits.resize(2);
  edit.splits[0].at = 100;
  edit.splits[0].track = {"Gone", true};
  edit.splits[1].at = 200;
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
  const ExportJob job = r->plan(settings);
  const auto msgs = run_here(job);
  const std::string folder = r->folder().string();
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
    EXPECT_NEAR(double(decoded_frames(track.path)), double(track.end - track.start), 0.01 * kRate);
    EXPECT_TRUE(has_replay_gain(track.path));
    EXPECT_EQ(testing::probe(track.path, "format_tags=album").at("TAG:album"), "Take");
  }

  // The map sent is the one a later plan passes in: nothing is measured again.
  const auto map = std::get<export_msg::Loudness>(msgs[1]).map;
  ASSERT_TRUE(map);
  EXPECT_EQ(*map, *r->loudness());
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
    for (const ExportMsg& msg : run_here(job)) {
      const ExportState* state = state_of(msg);
      if (!state) {
        steps.push_back("Loudness");
      } else if (!std::holds_alternative<Exporting>(*state) && !std::holds_alternative<Done>(*state)) {
        steps.push_back(describe(*state));
      }
    }
    EXPECT_EQ(steps, c.steps);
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
    fs::remove(r->path);  // analysed, then gone
    auto msgs = describe(run_here(job));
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
  EXPECT_EQ(describe(run_here(r->plan(settings_with(Profile::flac()), nullptr, 3), 4)),
            std::vector<std::string>{"Take.wav: Cancelled"});
  EXPECT_FALSE(fs::exists(r->folder()));
}

TEST(RunExportJob, ACancelStopsTheTrackBeingWrittenAndRemovesIt) {
  auto r = recording(Source::wav, "Take.wav", 60.0);
  const ExportJob job = r->plan(settings_with(Profile::mp3_vbr(2)));
  auto [sender, receiver] = make_channel<ExportMsg>();
  std::atomic<uint64_t> live{0};
  std::thread runner([&live, job, sender = sender] { run_export_job(job, live, sender); });
  // The first file to show is the first track's, under its temporary name.
  for (auto until = std::chrono::steady_clock::now() + 30s; file_names(r->folder()).empty();) {
    if (std::chrono::steady_clock::now() > until) break;
    std::this_thread::sleep_for(1ms);
  }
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
  EnvVar data("XDG_DATA_HOME", releases.dir.path().c_str());
  releases.publish(testing::ffmpeg_wrapper_release());
  auto r = recording(Source::mov, "Clip.mov", 2.0);
  const ExportJob job = r->plan(settings_with(Profile::original(), Normalize::track(-16.0f)));
  const auto msgs = run_here(job);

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
  ASSERT_GE(install.size(), 3u);
  EXPECT_EQ(install.front(), 0.0f);
  EXPECT_TRUE(std::is_sorted(install.begin(), install.end()));
  EXPECT_EQ(install.back(), 1.0f);
  for (const auto& fractions : clips) {
    ASSERT_GE(fractions.size(), 2u) << "a clip reported no progress";
    EXPECT_EQ(fractions.front(), 0.0f);
    for (size_t i = 1; i < fractions.size(); ++i) EXPECT_GE(fractions[i] - fractions[i - 1], 0.01f);
  }
  EXPECT_EQ(rest, (std::vector<std::string>{"Measuring", "Loudness", "Done " + r->folder().string() + " 2"}));
  EXPECT_EQ(file_names(r->folder()), (std::vector<std::string>{"01 - Track 1.mp4", "02 - Track 2.mp4"}));
  for (const ExportTrack& track : job.tracks) {
    SCOPED_TRACE(track.path.string());
    EXPECT_EQ(testing::stream_types(track.path), (std::vector<std::string>{"video", "audio"}));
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
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0], "Clip.mov: InstallingFfmpeg 0.000000");
  EXPECT_TRUE(msgs[1].starts_with("Clip.mov: Failed installing ffmpeg: Could not download ")) << msgs[1];
  EXPECT_FALSE(fs::exists(r->folder()));
}

// ---- The worker thread ----

TEST(ExportWorker, RunsJobsInOrderOnItsNamedThreadAndSurvivesAFailure) {
  const auto before = testing::thread_names();
  ExportWorker worker = spawn_export_worker();
  std::multiset<std::string> started;
  for (const auto& [id, name] : testing::thread_names())
    if (!before.count(id)) started.insert(name);
  EXPECT_EQ(started, std::multiset<std::string>{"sonivera-export"});

  auto broken = recording(Source::wav, "Broken.wav", 2.0);
  auto fine = recording(Source::wav, "Fine.wav", 2.0);
  ExportJob failing = broken->plan(settings_with(Profile::flac()));
  fs::remove(broken->path);
  ASSERT_TRUE(worker.jobs.send(std::move(failing)));
  ASSERT_TRUE(worker.jobs.send(fine->plan(settings_with(Profile::wav16()))));
  const auto msgs = describe(until_final(*worker.messages, {"Broken.wav", "Fine.wav"}));
  ASSERT_EQ(msgs.size(), 5u) << ::testing::PrintToString(msgs);
  EXPECT_EQ(msgs[0], "Broken.wav: Exporting 0/2 0.000000");
  EXPECT_TRUE(msgs[1].starts_with("Broken.wav: Failed ")) << msgs[1];
  EXPECT_EQ(msgs[4], "Fine.wav: Done " + fine->folder().string() + " 2");
  EXPECT_EQ(file_names(fine->folder()), (std::vector<std::string>{"01 - Track 1.wav", "02 - Track 2.wav"}));
}

TEST(ExportWorker, ACancelStopsTheRunningClipAndTheJobWaitingBehindIt) {
  TempDir data;
  EnvVar xdg("XDG_DATA_HOME", data.path().c_str());
  const fs::path tools = tools_dir();
  fs::create_directories(tools);
  // An ffmpeg that starts its partial file, then reports until it is
  // stopped (for ten seconds at most, should nothing stop it).
  testing::FakeFfmpeg ffmpeg(tools, "echo started > \"$part\"\n"
                                    "i=0; while [ $i -lt 500 ]; do echo progress=continue; sleep 0.02; i=$((i+1)); done\n"
                                    "exit 1");
  auto clip = recording(Source::mov, "Clip.mov", 2.0);
  auto waiting = recording(Source::wav, "Take.wav", 2.0);

  ExportWorker worker = spawn_export_worker();
  const uint64_t generation = worker.generation->load();
  ASSERT_TRUE(worker.jobs.send(clip->plan(settings_with(Profile::flac()), nullptr, generation)));
  ASSERT_TRUE(worker.jobs.send(waiting->plan(settings_with(Profile::flac()), nullptr, generation)));

  const fs::path part = clip->folder() / "01 - Track 1.mp4.part";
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
  job.generation = worker.generation->load() + 1;  // planned before a cancel it has not seen
  ASSERT_TRUE(worker.jobs.send(std::move(job)));
  EXPECT_EQ(describe(until_final(*worker.messages, {"take.wav"})), std::vector<std::string>{"take.wav: Cancelled"});
}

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

// ---- The agent's blocking export ----

TEST(ExportRecordingBlocking, WritesThePlannedFilesAndAnswersThem) {
  auto r = recording(Source::mp3, "Live.mp3", 4.0);
  // A byte copy without normalisation: the map is looked for all the same,
  // so the copies carry their loudness tags.
  const ExportSettings settings = settings_with(Profile::original());
  auto report = export_recording_blocking(r->path, r->scan, &r->edit, settings);
  ASSERT_TRUE(report) << report.error().text();
  const std::vector<fs::path> want = {r->folder() / "01 - Track 1.mp3", r->folder() / "02 - Track 2.mp3"};
  EXPECT_EQ(*report, (ExportReport{r->folder(), want}));
  for (const fs::path& file : want) {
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
    if (c.error_end.empty()) {
      EXPECT_EQ(error, c.error_start(*r));
    }
    EXPECT_FALSE(fs::exists(r->dir / "music" / "Take"));
  }
}

}  // namespace
}  // namespace sonivera
