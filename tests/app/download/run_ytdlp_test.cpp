/*
 * Runs run_ytdlp from start to end with a scripted fake in place of yt-dlp and checks the file it
 * returns, the arguments the fake received and the events sent on the channel. A Download holds
 * what one call needs; its fake's control text is a shell script that says what the run does.
 * Tests of the installer point d.tools at a ReleaseHost, which serves programs and checksum files,
 * while the others install the fake directly. Tools, control text and cancel flag have to be set
 * before run(); the runs and events are read after it returns.
 */
#include "app/download/run_ytdlp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/download/ytdlp_command.h"
#include "app/tools.h"
#include "support/download_events.h"
#include "support/fake_ytdlp.h"
#include "support/ffmpeg_tools.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "support/tool_releases.h"

namespace sonivera {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Answer;
using testing::ArchiveEntry;
using testing::ArchiveFormat;
using testing::describe;
using testing::FakeYtdlp;
using testing::line_texts;
using testing::shell_quote;

const std::string kUrl = "https://a.test/v";
// What a run ends with when the fake exits cleanly but reports no file, as it does without control
// text.
const std::string kRunStopped = "yt-dlp stopped (exit code: 0) without producing a file";

std::string error_text(const auto& result) { return result ? std::string("success") : result.error().text(); }

// One download's folders, its fake yt-dlp and the channel it reports into.
struct Download {
  testing::TempDir dir;
  fs::path tools = dir / "Verbolan" / "tools";
  fs::path folder = dir / "Music" / "Sonivera" / "Downloads";
  FakeYtdlp fake{dir / "fake"};
  // run_ytdlp is handed this slot for its child process; after a cancelled run it has to be empty.
  ChildSlot child;
  std::atomic<bool> cancelled{false};
  std::pair<Sender<DownloadEvent>, Receiver<DownloadEvent>> channel = make_channel<DownloadEvent>();

  Result<fs::path> run(DownloadKind kind = DownloadKind::Audio, const std::string& url = kUrl) {
    return run_ytdlp(url, kind, folder, tools, child, cancelled, channel.first);
  }
  std::vector<DownloadEvent> events() { return testing::waiting_events(channel.second); }

  // An AAC sound file made by ffmpeg, and an MP3.
  fs::path m4a() {
    // Made by the first call and reused by later ones, so a test can compare another copy with its
    // bytes.
    if (!fs::exists(dir / "made.m4a")) testing::encoded_tone(dir / "made.m4a", {"-c:a", "aac"}, 1.5);
    return dir / "made.m4a";
  }
  fs::path mp3() {
    if (!fs::exists(dir / "made.mp3")) testing::encoded_tone(dir / "made.mp3", {"-c:a", "libmp3lame"}, 1.5);
    return dir / "made.mp3";
  }
  // Links in the folder's path are resolved because the returned path has them resolved too. The
  // file need not exist.
  fs::path saved(const std::string& name) const { return fs::weakly_canonical(folder) / name; }
};

std::string codec_of(const fs::path& file) { return testing::probe(file, "stream=codec_name").at("codec_name"); }

// yt-dlp and deno as their releases publish them, on the fake release host.
void publish_download_tools(testing::ReleaseHost& r, const FakeYtdlp& fake) {
  const std::string ytdlp = fake.program(200 * 1024);
  r.publish(kYtdlpRelease.release_path, kYtdlpRelease.asset, ytdlp);
  // The names around the real one are near misses, one of which starts with it. Their digests do
  // not fit the program, so the whole name has to match.
  r.publish(kYtdlpRelease.release_path, kYtdlpRelease.checksums,
            std::string(64, 'a') + "  yt-dlp.exe\n" + testing::sha256_of(ytdlp) + "  yt-dlp_linux\n" +
                std::string(64, 'b') + "  yt-dlp_linux.zip\n");
  // Noise hardly compresses, so the archive stays near 300 KiB and its download has steps between
  // start and end to report.
  const std::string deno = testing::archive_bytes(
      ArchiveFormat::zip, {{.name = "deno", .bytes = "#!/bin/sh\nexit 0\n", .mode = 0755},
                           {.name = "bulk.bin", .bytes = testing::noise(300 * 1024)}});
  r.publish(kDenoRelease.release_path, kDenoRelease.asset, deno);
  r.publish(kDenoRelease.release_path, kDenoRelease.checksums,
            testing::sha256_of(deno) + "  " + std::string(kDenoRelease.asset) + "\n");
}

TEST(RunYtdlp, InstallsYtdlpThenDenoAndConvertsTheSoundToWav) {
  testing::ReleaseHost r;
  Download d;
  d.tools = r.tools;
  publish_download_tools(r, d.fake);
  // One of two gives the 0.5 expected below. The script then saves an M4A, which run_ytdlp
  // converts to WAV and removes.
  d.fake.control("progress downloading 1 2 NA\nprogress finished 2 2 NA\nsave " + shell_quote(d.m4a().string()) +
                 " 'Song [id].m4a'");

  auto saved = d.run();
  ASSERT_TRUE(saved) << error_text(saved);
  EXPECT_EQ(*saved, d.saved("Song [id].wav"));
  EXPECT_EQ(codec_of(*saved), "pcm_s16le");
  EXPECT_NEAR(std::stod(testing::probe(*saved, "format=duration").at("duration")), 1.5, 0.05);
  EXPECT_FALSE(fs::exists(d.folder / "Song [id].m4a"));

  // yt-dlp first, each file checked against its publisher's digest.
  std::vector<std::string> asked;
  for (const auto& request : r.server.requests()) asked.push_back(request.path());
  EXPECT_EQ(asked, (std::vector<std::string>{r.path_of(kYtdlpRelease.release_path, "SHA2-256SUMS"),
                                             r.path_of(kYtdlpRelease.release_path, "yt-dlp_linux"),
                                             r.path_of(kDenoRelease.release_path, kDenoRelease.checksums),
                                             r.path_of(kDenoRelease.release_path, kDenoRelease.asset)}));
  // Only yt-dlp gets a .checked marker, whose time tells when it was last checked for an update.
  // The lock files stay; deno's downloaded archive does not.
  EXPECT_EQ(r.files(), (std::set<std::string>{"yt-dlp", "deno", "yt-dlp.checked", "yt-dlp.lock", "deno.lock"}));
  for (const char* program : {"yt-dlp", "deno"})
    EXPECT_EQ(fs::status(r.tools / program).permissions() & fs::perms::all, fs::perms(0755)) << program;
  // A fresh install is this day's check: no self-update.
  const auto runs = d.fake.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(std::count(runs[0].begin(), runs[0].end(), "-U"), 0);

  const auto events = d.events();
  std::vector<float> setting_up;
  size_t fetching = 0, last_setup = 0;
  // Notes the setup fractions in order and where the two phases lie, so that fetching can be shown
  // to start after the last setup step.
  for (size_t i = 0; i < events.size(); ++i) {
    const auto* progress = std::get_if<download_event::Progress>(&events[i]);
    if (!progress) continue;
    if (auto* s = std::get_if<download_phase::SettingUp>(&progress->phase)) {
      setting_up.push_back(s->fraction);
      last_setup = i;
    }
    if (std::holds_alternative<download_phase::FetchingInfo>(progress->phase)) fetching = i;
  }
  // yt-dlp fills the first half, deno the second.
  ASSERT_FALSE(setting_up.empty());
  EXPECT_TRUE(std::is_sorted(setting_up.begin(), setting_up.end()));
  EXPECT_TRUE(std::any_of(setting_up.begin(), setting_up.end(), [](float f) { return f > 0 && f < 0.5f; }));
  // Where the halves meet, 0.5 is sent once, not as both the end of one and the start of the
  // other.
  EXPECT_EQ(std::count(setting_up.begin(), setting_up.end(), 0.5f), 1);
  EXPECT_TRUE(std::any_of(setting_up.begin(), setting_up.end(), [](float f) { return f > 0.5f && f < 1; }));
  EXPECT_EQ(setting_up.back(), 1.0f);
  EXPECT_GT(fetching, last_setup);

  // yt-dlp's lines from both pipes, in either order; then the conversion.
  const auto texts = describe(events);
  // describe() gives one text for each event, so an index into events also fits texts.
  const std::vector<std::string> after(texts.begin() + long(fetching), texts.end());
  const auto converting = std::find(after.begin(), after.end(), "line Converting the AAC audio to WAV…");
  ASSERT_NE(converting, after.end());
  // Keeps the iterators below in order: begin + 2 must not pass converting - 1.
  ASSERT_GE(converting - after.begin(), 3);
  EXPECT_EQ(after[0], "fetching info");
  EXPECT_EQ(after[1], "line Running yt-dlp (formats ba[ext=m4a]/ba[ext=mp3]) into " + path_text(d.folder));
  // The order between the two pipes is not fixed, so their lines are compared without it. The
  // range stops short of the last entry, the phase change announced just before the conversion,
  // which is checked next.
  EXPECT_EQ(std::multiset<std::string>(after.begin() + 2, converting - 1),
            (std::multiset<std::string>{"downloading 0.5", "downloading 0.5", "converting", "converting",
                                        "line Saved " + path_text(d.folder / "Song [id].m4a")}));
  EXPECT_EQ(*(converting - 1), "converting");
  ASSERT_GT(after.end() - converting, 1);
  for (auto it = converting + 1; it != after.end(); ++it) EXPECT_TRUE(it->starts_with("converting ")) << *it;
  EXPECT_EQ(after.back(), "converting 1");
}

TEST(RunYtdlp, FailsWithTheInstallersMessageAndRunsNothing) {
  struct Case {
    const char* name;
    bool cancelled;
    std::function<void(testing::ReleaseHost&)> spoil;
    std::string error;
    std::set<std::string> files;
  };
  // yt-dlp is finished before deno is begun, so a failure at deno leaves it installed, with deno's
  // lock file but no deno.
  const std::set<std::string> deno_missing = {"yt-dlp", "yt-dlp.checked", "yt-dlp.lock", "deno.lock"};
  const Case cases[] = {
      {"no digest in deno's checksum file", false,
       [](testing::ReleaseHost& r) {
         // Neither the name nor the digest fits: a SHA-256 digest has 64 hex digits, this one 63.
         r.publish(kDenoRelease.release_path, kDenoRelease.checksums, std::string(63, 'a') + "  deno.zip\n");
       },
       "No checksum published for deno-x86_64-unknown-linux-gnu.zip", deno_missing},
      {"yt-dlp not in its list", false,
       [](testing::ReleaseHost& r) {
         // "yt-dlp" is only the start of the asset's name yt-dlp_linux and must not match it.
         r.publish(kYtdlpRelease.release_path, kYtdlpRelease.checksums, std::string(64, 'a') + "  yt-dlp\n");
       },
       "No checksum published for yt-dlp_linux", {"yt-dlp.lock"}},
      {"cancelled before the download", true, [](testing::ReleaseHost&) {}, "cancelled", {"yt-dlp.lock"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ReleaseHost r;
    Download d;
    d.tools = r.tools;
    publish_download_tools(r, d.fake);
    c.spoil(r);
    // In the cancelled case the flag is up before the installer starts, which still takes its
    // lock, hence the one file yt-dlp.lock.
    d.cancelled = c.cancelled;
    auto saved = d.run();
    EXPECT_EQ(error_text(saved), c.error);
    EXPECT_EQ(r.files(), c.files);
    EXPECT_TRUE(d.fake.runs().empty());
  }
}

TEST(RunYtdlp, UpdatesYtdlpAtMostOnceADayOnDevNull) {
  struct Case {
    const char* name;
    std::chrono::seconds marker_age;
    bool updates;
  };
  const Case cases[] = {{"two days old", 2 * 86400s, true}, {"an hour old", 3600s, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Download d;
    d.fake.install(d.tools);
    const auto now = std::chrono::system_clock::now();
    // Whole seconds, so the untouched marker can be compared for equality further down.
    const time_t aged = std::chrono::system_clock::to_time_t(now - c.marker_age);
    // The age of this file's modification time decides whether an update is due. When it is, the
    // update is a run of its own before the download.
    ASSERT_TRUE(testing::set_mtime(d.tools / "yt-dlp.checked", aged));

    EXPECT_EQ(error_text(d.run()), kRunStopped);
    const auto runs = d.fake.runs();
    ASSERT_EQ(runs.size(), c.updates ? 2u : 1u);
    const auto lines = line_texts(d.events());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Updated yt-dlp"), 0);
    struct stat marker;
    ASSERT_EQ(::stat((d.tools / "yt-dlp.checked").c_str(), &marker), 0);
    if (c.updates) {
      EXPECT_EQ(runs[0], (std::vector<std::string>{"--ignore-config", "--compat-options", "no-certifi", "-U"}));
      // Never our standard output, which may be the agent's protocol channel.
      EXPECT_EQ(d.fake.descriptors(1), "/dev/null\n/dev/null\n/dev/null\n");
      // The download run differs: its output goes into pipes, from which progress and the saved
      // path are read.
      EXPECT_TRUE(d.fake.descriptors(2).starts_with("/dev/null\npipe:")) << d.fake.descriptors(2);
      // The update renews the marker. One second is allowed for rounding to whole seconds.
      EXPECT_GE(marker.st_mtime, std::chrono::system_clock::to_time_t(now) - 1);
    } else {
      EXPECT_EQ(marker.st_mtime, aged);
    }
    EXPECT_EQ(runs.back().back(), kUrl);
  }
}

TEST(SelfUpdate, IsDueOnceMoreThanADayPassedOrTheMarkIsUnreadable) {
  // One reading of the clock serves both sides, so the edge cases are exact. 86400 s is not yet
  // due but 86400.5 s is, so the age must not be cut to whole seconds. A mark in the future counts
  // as due: otherwise a clock set back would put off updates until it caught up.
  const auto now = fs::file_time_type::clock::now();
  struct Case {
    const char* name;
    std::optional<fs::file_time_type> checked;
    bool due;
  };
  const Case cases[] = {
      {"no marker", std::nullopt, true},
      {"just now", now, false},
      {"an hour ago", now - 1h, false},
      {"exactly a day ago", now - 86400s, false},
      {"half a second more", now - 86400500ms, true},
      {"in the future", now + 1s, true},
  };
  for (const auto& c : cases) EXPECT_EQ(self_update_due(c.checked, now), c.due) << c.name;
}

TEST(RunYtdlp, HandsTheAddressOverAsOneArgumentAfterTheSeparator) {
  Download d;
  d.fake.install(d.tools);
  // The space, semicolon and tilde would mean something to a shell; the address has to arrive as
  // one unchanged argument.
  const std::string url = "https://a.test/v?x=1;rm -rf ~";
  EXPECT_EQ(error_text(d.run(DownloadKind::Audio, url)), kRunStopped);
  const auto runs = d.fake.runs();
  ASSERT_EQ(runs.size(), 1u);
  // The empty path stands for no ffmpeg: an audio download hands none to yt-dlp.
  EXPECT_EQ(runs[0], ytdlp_arguments(DownloadKind::Audio, d.tools / "deno", {}, d.folder, url));
  ASSERT_GE(runs[0].size(), 2u);
  // After "--" nothing is read as an option, whatever the address begins with.
  EXPECT_EQ(runs[0][runs[0].size() - 2], "--");
  EXPECT_EQ(runs[0].back(), url);
  EXPECT_EQ(describe(d.events())[1], "line Running yt-dlp (formats ba[ext=m4a]/ba[ext=mp3]) into " + path_text(d.folder));
}

TEST(RunYtdlp, AVideoDownloadInstallsFfmpegAndHandsItsPathToYtdlp) {
  testing::ReleaseHost r;
  Download d;
  d.tools = r.tools;
  // yt-dlp and deno are in place already, so ffmpeg is the one program fetched from the host.
  d.fake.install(d.tools);
  const std::string release = testing::ffmpeg_wrapper_release();
  r.publish(kFfmpegRelease.release_path, kFfmpegRelease.asset, release);
  r.publish(kFfmpegRelease.release_path, kFfmpegRelease.checksums,
            testing::sha256_of(release) + "  " + std::string(kFfmpegRelease.asset) + "\n");
  // The fake merges with the ffmpeg it is given: a video without sound.
  d.fake.control(
      "\"$ffmpeg\" -nostdin -loglevel error -f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v mpeg4 -f mp4 "
      "\"$out/Clip [v].mp4\" && report \"$out/Clip [v].mp4\"");

  auto saved = d.run(DownloadKind::Video);
  ASSERT_TRUE(saved) << error_text(saved);
  EXPECT_EQ(*saved, d.saved("Clip [v].mp4"));
  EXPECT_EQ(testing::stream_types(*saved), std::vector<std::string>{"video"});
  const auto runs = d.fake.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], ytdlp_arguments(DownloadKind::Video, d.tools / "deno", d.tools / "ffmpeg", d.folder, kUrl));
  const auto at = std::find(runs[0].begin(), runs[0].end(), "--ffmpeg-location");
  ASSERT_NE(at, runs[0].end());
  EXPECT_EQ(*(at + 1), path_text(d.tools / "ffmpeg"));

  const auto events = d.events();
  const auto lines = line_texts(events);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "This video has no sound: split it by hand with M."), lines.end());
  // ffmpeg's installation reports its own fraction.
  const auto texts = describe(events);
  EXPECT_EQ(texts.front().substr(0, 10), "setting up");
  EXPECT_NE(std::find(texts.begin(), texts.end(), "setting up 1"), texts.end());
}

TEST(RunYtdlp, AReportedFileOutsideTheDownloadFolderIsNoFile) {
  struct Case {
    const char* name;
    std::string control;  // $outside is a sound file beside the download folder
    bool accepted;
  };
  // What counts is where a path ends once links are resolved. $out is Music/Sonivera/Downloads
  // below the test's folder, so three steps up reach outside.m4a. A link inside the folder that
  // leads out is refused, while a path through Here that ends inside is accepted.
  const Case cases[] = {
      {"a file of the test's folder", "report \"$outside\"", false},
      {"up out of the folder", "report \"$out/../../../outside.m4a\"", false},
      {"a link in the folder to a file outside",
       "ln -s \"$outside\" \"$out/Link [l].m4a\" && report \"$out/Link [l].m4a\"", false},
      {"the folder itself", "report \"$out\"", false},
      {"a file in the folder, reached through a link to the folder",
       "cp \"$outside\" \"$out/Song [s].m4a\" && ln -s \"$out\" \"$out/../Here\" && "
       "report \"$out/../Here/Song [s].m4a\"",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Download d;
    d.fake.install(d.tools);
    const fs::path outside = d.dir / "outside.m4a";
    fs::copy_file(d.m4a(), outside);
    d.fake.control("outside=" + shell_quote(outside.string()) + "\n" + c.control);
    auto saved = d.run();
    if (c.accepted) {
      ASSERT_TRUE(saved) << error_text(saved);
      EXPECT_EQ(*saved, d.saved("Song [s].wav"));
    } else {
      EXPECT_EQ(error_text(saved), kRunStopped);
      // A refused file has to be left as it was: neither converted nor removed, as an accepted M4A
      // would be.
      EXPECT_EQ(testing::read_text(outside), testing::read_text(d.m4a()));
      EXPECT_FALSE(fs::exists(d.dir / "outside.wav"));
      const auto lines = line_texts(d.events());
      EXPECT_EQ(std::count(lines.begin(), lines.end(), "Converting the AAC audio to WAV…"), 0);
    }
  }
}

TEST(RunYtdlp, EndsWithTheLastReportedFileOrSaysWhyThereIsNone) {
  struct Case {
    const char* name;
    std::string control;  // $m4a and $mp3 are sound files
    std::string saved;    // the file in the download folder, or empty
    std::string error;    // the whole message, or its start when ending in ": "
    std::vector<std::string> left;  // files the download folder keeps
  };
  // The last report counts, with no falling back: gone.m4a followed by Song [a] succeeds, Song [d]
  // followed by gone.m4a fails. A failing exit spoils a run that reported a file, but error lines
  // with exit code 0 do not. Error lines are joined without their prefix, and one explanation
  // follows: the private video wins over the sign-in also named there.
  const Case cases[] = {
      {"several reports: the last", "report \"$out/gone.m4a\"\nsave \"$m4a\" 'Song [a].m4a'", "Song [a].wav", "",
       {"Song [a].wav"}},
      {"an MP3 as it came", "save \"$mp3\" 'Song [b].mp3'", "Song [b].mp3", "", {"Song [b].mp3"}},
      {"M4A in capitals", "save \"$m4a\" 'Song [c].M4A'", "Song [c].wav", "", {"Song [c].wav"}},
      {"a reported file that is gone", "save \"$m4a\" 'Song [d].m4a'\nreport \"$out/gone.m4a\"", "", kRunStopped,
       {"Song [d].m4a"}},
      {"no file reported", "progress downloading 1 2 NA", "", kRunStopped, {}},
      {"a file, then a failing exit", "save \"$m4a\" 'Song [e].m4a'\nexit 2", "",
       "yt-dlp stopped (exit code: 2) without producing a file", {"Song [e].m4a"}},
      {"killed", "kill -9 $$", "", "yt-dlp stopped (signal: 9) without producing a file", {}},
      {"errors, explained together",
       "echo 'ERROR: [youtube] x: Private video. Sign in to confirm your age' >&2\necho 'ERROR: second' >&2\nexit 1",
       "", "Download failed: [youtube] x: Private video. Sign in to confirm your age\nsecond — this video is private",
       {}},
      {"errors after a file", "save \"$m4a\" 'Song [f].m4a'\necho 'ERROR: Video unavailable' >&2",
       "Song [f].wav", "", {"Song [f].wav"}},
      {"a file that is no sound", "echo text > \"$out/Bad [g].m4a\"\nreport \"$out/Bad [g].m4a\"", "",
       "Could not convert the download to WAV: ", {"Bad [g].m4a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Download d;
    d.fake.install(d.tools);
    // Assignments put ahead of the case's script, so it can name the files as $m4a and $mp3.
    d.fake.control("m4a=" + shell_quote(d.m4a().string()) + " mp3=" + shell_quote(d.mp3().string()) + "\n" +
                   c.control);
    auto saved = d.run();
    if (!c.saved.empty()) {
      ASSERT_TRUE(saved) << error_text(saved);
      EXPECT_EQ(*saved, d.saved(c.saved));
    } else if (c.error.ends_with(": ")) {
      EXPECT_TRUE(error_text(saved).starts_with(c.error)) << error_text(saved);
    } else {
      EXPECT_EQ(error_text(saved), c.error);
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(d.folder)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    // A converted M4A is gone, but one from a failed run stays in the folder.
    EXPECT_EQ(left, c.left);
  }
}

TEST(RunYtdlp, ACancelBeforeYtdlpStartsKillsItAtOnce) {
  Download d;
  d.fake.install(d.tools);
  // Would hold the test for ten minutes if the cancel did not end the child.
  d.fake.control("sleep 600");
  d.cancelled = true;
  EXPECT_EQ(error_text(d.run()), "cancelled");
  EXPECT_FALSE(d.child.process);
}

}  // namespace
}  // namespace sonivera
