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
const std::string kRunStopped = "yt-dlp stopped (exit code: 0) without producing a file";

std::string error_text(const auto& result) { return result ? std::string("success") : result.error().text(); }

// One download's folders, its fake yt-dlp and the channel it reports into.
struct Download {
  testing::TempDir dir;
  fs::path tools = dir / "Verbolan" / "tools";
  fs::path folder = dir / "Music" / "Sonivera" / "Downloads";
  FakeYtdlp fake{dir / "fake"};
  ChildSlot child;
  std::atomic<bool> cancelled{false};
  std::pair<Sender<DownloadEvent>, Receiver<DownloadEvent>> channel = make_channel<DownloadEvent>();

  Result<fs::path> run(DownloadKind kind = DownloadKind::Audio, const std::string& url = kUrl) {
    return run_ytdlp(url, kind, folder, tools, child, cancelled, channel.first);
  }
  std::vector<DownloadEvent> events() { return testing::waiting_events(channel.second); }

  // An AAC sound file made by ffmpeg, and an MP3.
  fs::path m4a() {
    if (!fs::exists(dir / "made.m4a")) testing::encoded_tone(dir / "made.m4a", {"-c:a", "aac"}, 1.5);
    return dir / "made.m4a";
  }
  fs::path mp3() {
    if (!fs::exists(dir / "made.mp3")) testing::encoded_tone(dir / "made.mp3", {"-c:a", "libmp3lame"}, 1.5);
    return dir / "made.mp3";
  }
  fs::path saved(const std::string& name) const { return fs::weakly_canonical(folder) / name; }
};

std::string codec_of(const fs::path& file) { return testing::probe(file, "stream=codec_name").at("codec_name"); }

// yt-dlp and deno as their releases publish them, on the fake release host.
void publish_download_tools(testing::ReleaseHost& r, const FakeYtdlp& fake) {
  const std::string ytdlp = fake.program(200 * 1024);
  r.publish(kYtdlpRelease.release_path, kYtdlpRelease.asset, ytdlp);
  r.publish(kYtdlpRelease.release_path, kYtdlpRelease.checksums,
            std::string(64, 'a') + "  yt-dlp.exe\n" + testing::sha256_of(ytdlp) + "  yt-dlp_linux\n" +
                std::string(64, 'b') + "  yt-dlp_linux.zip\n");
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
  EXPECT_EQ(std::count(setting_up.begin(), setting_up.end(), 0.5f), 1);
  EXPECT_TRUE(std::any_of(setting_up.begin(), setting_up.end(), [](float f) { return f > 0.5f && f < 1; }));
  EXPECT_EQ(setting_up.back(), 1.0f);
  EXPECT_GT(fetching, last_setup);

  // yt-dlp's lines from both pipes, in either order; then the conversion.
  const auto texts = describe(events);
  const std::vector<std::string> after(texts.begin() + long(fetching), texts.end());
  const auto converting = std::find(after.begin(), after.end(), "line Converting the AAC audio to WAV…");
  ASSERT_NE(converting, after.end());
  ASSERT_GE(converting - after.begin(), 3);
  EXPECT_EQ(after[0], "fetching info");
  EXPECT_EQ(after[1], "line Running yt-dlp (formats ba[ext=m4a]/ba[ext=mp3]) into " + path_text(d.folder));
  EXPECT_EQ(std::multiset<std::string>(after.begin() + 2, converting - 1),
            (std::multiset<std::string>{"downloading 0.5", "downloading 0.5", "converting", "converting",
                                        "line Saved " + path_text(d.folder / "Song [id].m4a")}));
  EXPECT_EQ(*(converting - 1), "converting");
  ASSERT_GT(after.end() - converting, 1);
  for (auto it = converting + 1; it != after.end(); ++it) EXPECT_TRUE(it->starts_with("converting ")) << *it;
  EXPECT_EQ(after.back(), "converting 1");
}

}  // namespace
}  // namespace sonivera
