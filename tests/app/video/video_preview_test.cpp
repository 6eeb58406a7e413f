// The video preview in the test host: its elements and their fallbacks, the
// syncs its effect sends the page, and the media route it installs.
#include "app/video/video_preview.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "hearthframe/media_server/media_server.h"
#include "support/fake_window_port.h"
#include "support/mp4_box_builder.h"
#include "support/temp_dir.h"
#include "support/views_app.h"

namespace sonivera {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::ViewsFixture;

constexpr uint32_t kRate = 8000;
// The guard in front of the call lets the script do nothing on a page where the object isn't
// defined. The tests match this text exactly to find the syncs among other scripts.
constexpr const char* kSyncPrefix = "window.soniveraVideo && window.soniveraVideo.sync(";
constexpr const char* kNoServerText =
    "The video can't be shown (no local server). Its audio plays and splits as usual.";
constexpr const char* kUnsupportedText =
    "This video can't be shown here (its format isn't supported by the system's web view). Its audio plays and "
    "splits as usual.";

// A video whose sound starts 0.5 s into its timeline (an edit list).
std::string delayed_sound_movie() {
  using namespace testing;
  // The edit list's offset is what TheTimeSentIsOnTheVideosTimelineAndAlwaysANumber relies on: it
  // lowers the time sent by 0.5 s.
  return ftyp() + box("moov", mvhd(0, 1000, 2000) + trak("vide") + trak("soun", 1000, elst(0, {{2000, 500}})));
}

// The preview, mounted only while the App has a selection.
ui::Node PreviewWhileSelected(const VideoPreviewProps& p) {
  // Returning an empty node takes the preview off the page, so clearing `selected` is how the
  // route test unmounts it.
  if (!ui::use_context<App>().selected.read()) return {};
  return ui::component(VideoPreview, p);
}

struct VideoPreviewView : ::testing::Test {
  TempDir dir;
  ViewsFixture f;
  testing::FakeWindowPort port;
  // Refers to both `f` and `port`, so it is declared after them and is destroyed before them.
  platform::WindowPortBinding bound{f.host.runtime(), port};

  void mount(const std::filesystem::path& path, uint32_t rate = kRate) {
    f.mount(ui::component(VideoPreview, VideoPreviewProps{path, rate}));
  }
  // Writes the file before the preview is mounted. Empty bytes stand for a video without a sound
  // track, and so without an offset.
  std::filesystem::path movie(std::string bytes = delayed_sound_movie()) {
    const auto path = dir / "clip.mp4";
    testing::write_text(path, bytes);
    return path;
  }
  // The arguments of every sync call so far ("0.5, false, true"), from `from` on.
  std::vector<std::string> syncs(size_t from = 0) const {
    std::vector<std::string> out;
    const auto& scripts = f.host.scripts();
    // `from` is an index into all scripts, not into the syncs, which is why tests take it from
    // sent() before they act. Each match is cut down to what lies between the prefix and the
    // closing bracket.
    for (size_t i = from; i < scripts.size(); ++i)
      if (scripts[i].starts_with(kSyncPrefix))
        out.push_back(scripts[i].substr(std::string_view(kSyncPrefix).size(),
                                        scripts[i].size() - std::string_view(kSyncPrefix).size() - 1));
    return out;
  }
  size_t sent() const { return f.host.scripts().size(); }
  // Gives 0 when there is no such element, so it can be used as a condition.
  uint32_t video() const { return f.host.find(".video-preview video#video-preview"); }
  std::string src() const { return f.host.attr(video(), "src").value_or("<none>"); }
  void move_playhead_secs(double seconds) {
    // Converts seconds to a position at kRate: 0.25 becomes 2000. settle() then lets the effect
    // run, so its sync is in the scripts on return.
    f.app.playhead.set(static_cast<uint64_t>(seconds * kRate));
    f.host.settle();
  }
};

TEST_F(VideoPreviewView, ShowsAMutedVideoFromTheLoopbackServerAndDefinesThePageObjectOnce) {
  mount(movie());
  const uint32_t v = video();
  ASSERT_TRUE(v) << f.host.html();
  EXPECT_TRUE(src().starts_with("http://127.0.0.1:")) << src();
  EXPECT_TRUE(src().ends_with(".mp4")) << src();
  EXPECT_EQ(f.host.attr(v, "preload"), "auto");
  // Muted because the sound doesn't come from this element: the fallback texts say that the audio
  // plays even when the video can't be shown.
  EXPECT_EQ(f.host.prop(v, "muted"), json::Value(true));
  EXPECT_TRUE(f.host.attr(v, "playsinline"));
  EXPECT_FALSE(f.host.find(".video-failed"));
  // The loopback server answers with the file's bytes for the address.
  EXPECT_EQ(hearthframe::media_protocol_response({hearthframe::media_asset_path(src()), "bytes=0-3"}).body,
            delayed_sound_movie().substr(0, 4));

  auto page_scripts = [&] {
    int n = 0;
    for (const auto& js : f.host.scripts()) n += js.find("window.soniveraVideo = {") != std::string::npos;
    return n;
  };
  EXPECT_EQ(page_scripts(), 1);
  // Both events make the component render again; a page object defined on each render would now be
  // counted more than once.
  f.host.fire(v, ui::EventKind::LoadedMetadata);
  f.host.fire(v, ui::EventKind::MediaError);
  EXPECT_EQ(page_scripts(), 1) << "renders again, evaluated once";
}

TEST_F(VideoPreviewView, FallsBackToTheMediaRouteThenSaysTheFormatIsNotSupported) {
  mount(movie());
  const std::string loopback = src();
  // The first error doesn't give up: the source changes from the loopback address to the /media/
  // path of the same file, and no text appears yet.
  f.host.fire(video(), ui::EventKind::MediaError);
  EXPECT_EQ(src(), hearthframe::media_asset_path(loopback));
  EXPECT_TRUE(src().starts_with("/media/"));
  EXPECT_FALSE(f.host.find(".video-failed"));

  // The route has failed as well, so there is no source left to try. The element is kept beside
  // the text, because a later LoadedMetadata from it can still take the text away.
  f.host.fire(video(), ui::EventKind::MediaError);
  ASSERT_TRUE(video()) << "the element stays";
  EXPECT_EQ(f.host.text(f.host.find(".video-preview .video-failed")), kUnsupportedText);

  // Metadata after all (the route did serve it): the text goes, the source
  // stays, and the next sync is hard even with nothing else changed.
  const size_t before = sent();
  f.host.fire(video(), ui::EventKind::LoadedMetadata);
  EXPECT_FALSE(f.host.find(".video-failed"));
  EXPECT_EQ(src(), hearthframe::media_asset_path(loopback));
  EXPECT_EQ(syncs(before), std::vector<std::string>{"0, false, true"});
}

TEST_F(VideoPreviewView, WithoutAMediaServerOnlyTheTextShows) {
  // A switch without an owner object, so it reaches beyond this fixture. It is turned back right
  // after the mount, before a failing check could leave it set for other tests.
  hearthframe::pretend_media_server_down(true);
  mount(movie());
  hearthframe::pretend_media_server_down(false);
  EXPECT_EQ(f.host.html(), std::string("<div class=\"video-preview\"><div class=\"video-failed\">") + kNoServerText +
                               "</div></div>");
  // The effect still runs; the page finds no element.
  EXPECT_EQ(syncs(), std::vector<std::string>{"0, false, true"});
}

TEST_F(VideoPreviewView, WhilePausedOnlyAChangeOfThePlayheadSyncs) {
  mount(movie(""));  // no sound track: no offset
  EXPECT_EQ(syncs(), std::vector<std::string>{"0, false, true"}) << "the first sync is hard";
  size_t before = sent();
  // Neither time passing nor writing the same position again counts as a change while paused.
  f.host.advance(2s);
  move_playhead_secs(0);
  EXPECT_EQ(sent(), before) << "an unchanged playhead evaluates nothing";

  struct Case {
    double playhead;
    const char* sync;
  };
  // Each case starts from the one before. 0 to 0.1 and 0.1 to 0.25 move by no more than 0.15 s and
  // are soft; 0.25 to 12.5 is hard, and so is 12.5 back to 12, since the direction doesn't matter.
  const Case cases[] = {
      {0.1, "0.1, false, false"},   // a small move: soft
      {0.25, "0.25, false, false"},  // 0.15 s exactly is not more
      {12.5, "12.5, false, true"},  // a seek: hard
      {12, "12, false, true"},
  };
  for (const Case& c : cases) {
    before = sent();
    move_playhead_secs(c.playhead);
    EXPECT_EQ(syncs(before), std::vector<std::string>{c.sync}) << c.playhead;
  }
}

TEST_F(VideoPreviewView, WhilePlayingJumpsSyncAtOnceAndOtherwiseAtMostEveryQuarterSecond) {
  mount(movie(""));
  size_t before = sent();
  f.app.playing.set(true);
  f.host.settle();
  EXPECT_EQ(syncs(before), std::vector<std::string>{"0, true, true"}) << "a new play state is hard";

  // Playing steadily: the tick moves the playhead every 16 ms.
  before = sent();
  double t = 0;
  // 62 ticks of 16 ms are 992 ms. A quarter second is first passed on the 16th tick, at 256 ms, so
  // three such gaps fit; the upper bound of four leaves room for one sync at the start.
  for (int tick = 0; tick < 62; ++tick) {  // about a second
    f.host.advance(16ms);
    t += 0.016;
    move_playhead_secs(t);
  }
  const auto steady = syncs(before);
  EXPECT_GE(steady.size(), 3u);
  EXPECT_LE(steady.size(), 4u);
  for (const auto& s : steady) EXPECT_TRUE(s.ends_with(", true, false")) << s;

  before = sent();
  f.host.advance(16ms);
  // 0.2 s forward within a 16 ms tick can't be steady playing, so it is sent at once and hard.
  move_playhead_secs(t + 0.2);
  const auto jumped = syncs(before);
  ASSERT_EQ(jumped.size(), 1u);
  EXPECT_TRUE(jumped[0].ends_with(", true, true")) << jumped[0];

  before = sent();
  f.app.playing.set(false);
  f.host.settle();
  ASSERT_EQ(syncs(before).size(), 1u);
  EXPECT_TRUE(syncs(before)[0].ends_with(", false, true")) << "pausing is hard";
}

TEST(VideoPreviewSync, TheTimeSentIsOnTheVideosTimelineAndAlwaysANumber) {
  TempDir dir;
  testing::FakeWindowPort port;
  // These cases need an App and a rate of their own, so they don't use the VideoPreviewView
  // fixture and its mount().
  struct Case {
    const char* name;
    bool delayed_sound;
    uint32_t rate;
    uint64_t playhead;
    const char* sync;
  };
  // The time sent is the playhead in seconds less the sound's offset, and not below 0: 0.25 - 0.5
  // gives 0, and 2 - 0.5 gives 1.5.
  const Case cases[] = {
      {"before the sound starts", true, kRate, kRate / 4, "0, false, true"},
      {"after it", true, kRate, 2 * kRate, "1.5, false, true"},
      {"no offset", false, kRate, 3 * kRate, "3, false, true"},
      // A damaged cache's rate of 0 must not send inf or nan.
      {"rate 0", false, 0, kRate, "0, false, true"},
      {"rate 0 at the start", false, 0, 0, "0, false, true"},
  };
  for (const Case& c : cases) {
    ViewsFixture fresh;
    platform::WindowPortBinding fresh_port(fresh.host.runtime(), port);
    testing::write_text(dir / "case.mp4", c.delayed_sound ? delayed_sound_movie() : "");
    // Set before mounting, so that the first sync already carries this position.
    fresh.app.playhead.set(c.playhead);
    fresh.mount(ui::component(VideoPreview, VideoPreviewProps{dir / "case.mp4", c.rate}));
    std::string sync;
    for (const auto& js : fresh.host.scripts())
      if (js.starts_with(kSyncPrefix)) sync = js;
    // The whole script is compared, prefix and closing bracket included, so a stray inf or nan in
    // the time would fail here.
    EXPECT_EQ(sync, std::string(kSyncPrefix) + c.sync + ")") << c.name;
  }
}

TEST_F(VideoPreviewView, TheMediaRouteAnswersWhileAPreviewIsMountedAndTheFileGoesWithIt) {
  // Setting this copy changes the same state that PreviewWhileSelected reads; the mount and
  // unmount below depend on it.
  auto show = f.app.selected;
  f.mount(ui::component(PreviewWhileSelected, VideoPreviewProps{movie(), kRate}));
  show.set(0);
  f.host.settle();
  ASSERT_TRUE(port.media) << "the preview installs the route";
  const std::string asset = hearthframe::media_asset_path(src());
  // The route is asked with the path after "/media/", while media_protocol_response() further down
  // takes the whole path. The range 0-3 includes both ends, hence four bytes and status 206.
  auto answer = port.media->answer({asset.substr(std::string_view("/media/").size()), "bytes=0-3"});
  EXPECT_EQ(answer.status, 206);
  EXPECT_EQ(answer.length, 4u);

  show.set(std::nullopt);
  f.host.settle();
  EXPECT_FALSE(video());
  EXPECT_EQ(port.media->answer({asset.substr(std::string_view("/media/").size()), "bytes=0-3"}).status, 404)
      << "no preview mounted";
  // Asks the media server directly, past the window's route. A 404 here means that the file itself
  // is no longer offered, not just that the route stopped answering.
  EXPECT_EQ(hearthframe::media_protocol_response({asset, "bytes=0-3"}).status, 404) << "the file was unregistered";
}

}  // namespace
}  // namespace sonivera
