/*
 * Starts, switches and ends a looped comparison between a recording and a short excerpt of it
 * encoded in the export format. toggle_ab either flips the side of a playing excerpt or hands an
 * AbWork to a detached thread, which renders and sends one AbResult through a channel. The worker
 * works from that AbWork and never touches App; the receiving end waits in ab_pending while the
 * state is Preparing. stop_ab brings player and state back to Off, and toggle_ab calls it before
 * preparing a new excerpt.
 */
#include "app/ab.h"

#include <pthread.h>

#include <algorithm>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "app/state.h"
#include "audio/denoise.h"
#include "audio/open_source.h"
#include "core/recording_files.h"
#include "core/saturate.h"

namespace sonivera {
namespace {

constexpr double kExcerptSecs = 12.0;

constexpr std::string_view kVideo = "A/B compares audio formats; a video is exported as MP4 clips.";
constexpr std::string_view kOriginal =
    "Pick an export format first: Original is the source itself, so there is nothing to compare.";

// The encoder borrows the noise print through a pointer, so `print` has to live until
// encode_preview returns. The denoise level is passed only together with a print; without one both
// arguments are empty.
Result<std::vector<float>> render_excerpt(const AbWork& work) {
  auto source = open_source(work.recording, work.scan->mp3);
  if (!source) return std::move(source).error();
  std::optional<NoisePrint> print;
  if (work.denoise != DenoiseLevel::Off) {
    auto learned = learn_noise_print(**source, work.scan->loudness);
    if (!learned) return std::move(learned).error();
    print = *std::move(learned);
  }
  // Too few quiet blocks to learn from: the excerpt goes without denoising.
  return encode_preview(work.profile, **source, work.start, work.end, work.pcm_bits, print ? &*print : nullptr,
                        print ? std::optional(work.denoise) : std::nullopt);
}

std::optional<uint32_t> pcm_bits(const Scan& scan) {
  if (const auto* pcm = std::get_if<bitrate::Pcm>(&scan.info.bitrate)) return pcm->bits;
  return std::nullopt;
}

}  // namespace

// At 48000 Hz, n is 576000 frames. With 1000000 frames and the playhead at 900000, start falls
// back to 424000 and end is 1000000. The n >= frames test comes first because frames - n would
// wrap around for a shorter recording.
FrameRange ab_excerpt(uint32_t rate, uint64_t frames, uint64_t playhead) {
  const uint64_t n = saturate_cast<uint64_t>(static_cast<double>(rate) * kExcerptSecs);
  const uint64_t start = n >= frames ? 0 : std::min(playhead, frames - n);
  return FrameRange{.start = start, .end = std::min(saturating_add(start, n), frames)};
}

void toggle_ab(App app) {
  const AbState state = app.ab.peek();
  if (std::holds_alternative<ab_state::Preparing>(state)) return;
  const ExportSettings settings = app.cutlist.peek().export_settings;
  const uint64_t playhead = app.playhead.peek();
  if (const auto* playing = std::get_if<ab_state::Playing>(&state);
      playing && playing->profile == settings.profile && playing->start <= playhead && playhead <= playing->end) {
    app.player.peek().select_side(!playing->b_side);
    app.ab.set(ab_state::Playing{
        .b_side = !playing->b_side, .profile = playing->profile, .start = playing->start, .end = playing->end});
    return;
  }
  const auto path = current_path(app);
  if (path && is_video_path(*path)) {
    app.error.set(std::string(kVideo));
    return;
  }
  if (std::holds_alternative<Profile::Original>(settings.profile.value)) {
    app.error.set(std::string(kOriginal));
    return;
  }
  const auto scan = current_scan(app);
  if (!path || !scan) return;
  // The refusals above return before this, so a press that is turned down leaves a playing preview
  // as it was.
  stop_ab(app);
  const FrameRange excerpt = ab_excerpt(scan->info.sample_rate, scan->info.frames, playhead);
  auto [answer, receiver] = make_channel<AbResult>();
  AbWork work{.answer = std::move(answer),
              .recording = *path,
              .scan = scan,
              .start = excerpt.start,
              .end = excerpt.end,
              .profile = settings.profile,
              .denoise = settings.denoise,
              .pcm_bits = pcm_bits(*scan)};
  try {
    std::thread([work = std::move(work)]() mutable { ab_thread_main(std::move(work)); }).detach();
  } catch (const std::system_error&) {
    // Nothing would ever answer: the preview stays off rather than preparing for good.
    app.error.set(std::string(kAbFailed) + std::string(kAbWorkerStopped));
    return;
  }
  // Set only once the thread exists: after a failed start the state stays Off, and the next press
  // can try again.
  app.ab_pending.set(std::move(receiver));
  app.ab.set(ab_state::Preparing{.profile = settings.profile, .start = excerpt.start, .end = excerpt.end});
}

void ab_thread_main(AbWork work) {
  ::pthread_setname_np(::pthread_self(), "sonivera-ab");
  // The profile is moved out of `work` only after the render, which still reads it.
  auto samples = render_excerpt(work);
  // A failed send means the preview was stopped: nobody waits for it.
  if (!samples) {
    (void)work.answer.send(ab_result::Err{samples.error().text()});
    return;
  }
  (void)work.answer.send(ab_result::Ok{AbPreview{
      .start = work.start, .end = work.end, .profile = std::move(work.profile), .samples = *std::move(samples)}});
}

void stop_ab(App app) {
  if (std::holds_alternative<ab_state::Off>(app.ab.peek())) return;
  const Player& player = app.player.peek();
  player.set_preview(nullptr, 0);
  player.set_loop(std::nullopt);
  app.ab.set(ab_state::Off{});
  app.ab_pending.set(std::nullopt);
}

}  // namespace sonivera
