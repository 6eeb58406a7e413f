/*
 * Shows a recording's picture and keeps it level with the sound. At mount the file is registered
 * with the media server, its sound offset is read and the page script is evaluated; from then on
 * an effect turns the playhead into picture time and sends sync calls. The C++ side decides when
 * to send one and whether it is hard, while the script decides whether to seek and how far ahead
 * to aim. A finished load raises a serial that forces a hard sync, and load errors move the source
 * from the server's URL to the asset path, then to a notice.
 */
#include "app/video/video_preview.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "app/ffmpeg/command_lines.h"
#include "app/playback.h"
#include "app/state.h"
#include "app/video/media_route.h"
#include "audio/mp4_boxes.h"
#include "core/decimal_text.h"
#include "core/json_value.h"
#include "hearthframe/media_server/media_server.h"
#include "ui/runtime.h"

namespace sonivera {
namespace {

constexpr const char* kNoServerText =
    "The video can't be shown (no local server). Its audio plays and splits as usual.";
constexpr const char* kUnsupportedText =
    "This video can't be shown here (its format isn't supported by the system's web view). Its audio plays and "
    "splits as usual.";

// The page's half of the sync. The web view takes a moment to seek and to
// start playing and then plays smoothly, so a jump while playing aims
// `lead` seconds ahead, and `lead` is learnt from where the picture settles
// after a jump; it carries over to the next preview of the page.
constexpr const char* kPageScript = R"JS(const old = window.soniveraVideo;
window.soniveraVideo = {
  lead: old && typeof old.lead === 'number' && old.lead !== 0 ? old.lead : 0.4,
  jumped: false,
  prev: null,
  jump(v, t) {
    v.currentTime = t + this.lead;
    this.jumped = true;
    this.prev = null;
  },
  sync(t, playing, hard) {
    const v = document.getElementById('video-preview');
    if (!v || v.readyState < 1) return;
    v.muted = true;
    if (!playing) {
      if (!v.paused) v.pause();
      this.jumped = false;
      this.prev = null;
      if (Math.abs(v.currentTime - t) > 0.001) v.currentTime = t;
      return;
    }
    if (v.paused) {
      const started = v.play();
      if (started) started.catch(() => {});
    }
    if (hard) {
      this.jump(v, t);
      return;
    }
    // A seek now would restart the pending one, which would never land.
    if (v.seeking) return;
    const d = v.currentTime - t;
    // A jump stalls the picture for a moment: act only on two readings that agree.
    const settled = this.prev !== null && Math.abs(d - this.prev) < 0.03;
    this.prev = d;
    if (!settled) return;
    if (this.jumped) {
      this.lead = Math.min(1.5, Math.max(0, this.lead - d));
      this.jumped = false;
    }
    // Jumps, not playback-rate changes: not every web view honours the rate.
    if (Math.abs(d) > 0.06) this.jump(v, t);
  },
};)JS";

// Smaller differences are left to the page, which seeks past 0.06 s once two readings agree.
constexpr double kHardDrift = 0.15;   // seconds against where the picture should be
constexpr double kSoftPeriod = 0.25;  // seconds between syncs while playing steadily

// What the page was last told; only the sync effect touches it.
struct VideoSyncState {
  ui::TimePoint last_sync;
  double last_time = -1.0;  // below every time sent, so the first sync is hard
  uint32_t last_serial = 0;
  bool last_playing = false;
};

void sync_video_preview(App app, uint32_t rate, double sound_offset, ui::Signal<uint32_t> load_serial,
                        const std::shared_ptr<VideoSyncState>& state) {
  const double t = video_time(app.playhead.read(), rate, sound_offset);
  const bool playing = app.playing.read();
  const uint32_t serial = load_serial.read();
  VideoSyncState& s = *state;
  const ui::TimePoint now = ui::now();
  const double elapsed = std::chrono::duration<double>(now - s.last_sync).count();
  bool hard = true;
  // A new load or a flipped play state skips the drift test and stays hard.
  if (serial == s.last_serial && playing == s.last_playing) {
    // While playing, the picture should have moved on by the time elapsed: 0.1 s after a sync at
    // 10.0 it is expected at 10.1, so a playhead of 10.2 is within bounds, but one of 12.0 is a
    // jump.
    const double expected = playing ? s.last_time + elapsed : s.last_time;
    hard = std::fabs(t - expected) > kHardDrift;
  }
  // Returns without touching the state, so elapsed keeps growing from the last sync sent and a
  // soft one falls due after 0.25 s.
  if (!hard && playing && elapsed <= kSoftPeriod) return;
  // A small move while paused, say from 10.0 to 10.05, is not hard but is still sent, and the page
  // seeks to it exactly.
  if (!hard && !playing && t == s.last_time) return;
  s = {now, t, serial, playing};
  // The guard makes the call do nothing on a page that has no soniveraVideo object.
  ui::run_script("window.soniveraVideo && window.soniveraVideo.sync(" + shortest_decimal(t) + ", " +
                 (playing ? "true" : "false") + ", " + (hard ? "true" : "false") + ")");
}

}  // namespace

ui::Node VideoPreview(const VideoPreviewProps& p) {
  const App app = ui::use_context<App>();
  const auto media_url = ui::use_hook([&] { return hearthframe::register_media(p.path.string()); });
  const double sound_offset = ui::use_hook([&] { return mp4_sound_start_offset(p.path).value_or(0.0); });
  const uint32_t rate = ui::use_hook([&] { return p.sample_rate; });
  ui::use_drop([url = media_url] {
    if (url) hearthframe::unregister_media(*url);
  });
  const auto video_failed = ui::use_signal(false);
  const auto use_asset_path = ui::use_signal(false);
  // The preview count stays raised for as long as this pointer is held.
  ui::use_hook([] { return std::make_shared<MediaRouteMount>(); });
  const auto load_serial = ui::use_signal<uint32_t>(0);
  // Shared, so that what one run of the effect records is there for the next; only last_sync is
  // given, the other fields keep their defaults.
  const auto sync_state = ui::use_hook([] { return std::make_shared<VideoSyncState>(VideoSyncState{ui::now()}); });
  ui::use_hook([] {
    ui::run_script(kPageScript);
    return true;
  });
  ui::use_effect([app, rate, sound_offset, load_serial, sync_state] {
    sync_video_preview(app, rate, sound_offset, load_serial, sync_state);
  });

  // Placed after the hooks, so each render calls the same ones in the same order whichever return
  // it takes.
  if (!media_url) return ui::div().cls("video-preview").children(ui::div().cls("video-failed").children(kNoServerText));
  const std::string src = use_asset_path.read() ? hearthframe::media_asset_path(*media_url) : *media_url;
  ui::Node video = ui::video()
                       .id("video-preview")
                       .attr("src", src)
                       .prop("muted", json::Value(true))  // the attribute alone would not mute a made element
                       .flag_attr("playsinline", true)
                       .attr("preload", "auto")
                       .on_loadedmetadata([video_failed, load_serial] {  // video_loaded
                         video_failed.set(false);
                         // Only a difference from the last serial matters, so wrapping does no
                         // harm.
                         load_serial.set(load_serial.peek() + 1);  // unsigned: wraps
                       })
                       .on_error([video_failed, use_asset_path] {  // video_error
                         // The first error switches the source to the asset path; an error after
                         // that shows the notice.
                         if (use_asset_path.peek())
                           video_failed.set(true);
                         else
                           use_asset_path.set(true);
                       })
                       .on_click([app](const ui::MouseEvent&) {  // video_click
                         toggle_play(app);
                         focus_main(app);
                       });
  // The video element stays in place beside the notice, so a later successful load can still clear
  // it.
  if (!video_failed.read()) return ui::div().cls("video-preview").children(std::move(video));
  return ui::div().cls("video-preview").children(std::move(video),
                                                 ui::div().cls("video-failed").children(kUnsupportedText));
}

}  // namespace sonivera
