/*
 * Turns calls on a Player into commands for a detached playback thread, and feeds the device from
 * the ring that thread fills. Commands go one way through a channel and state comes back through
 * the atomics of PlayerShared, so a getter may still show the old state just after a call. The
 * output callback counts what it hands out and ends playback by itself at a stop point or at the
 * drained end of the source.
 */
#include "audio/player.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "audio/open_source.h"
#include "audio/player_thread.h"
#include "audio/ring.h"
#include "core/saturate.h"
#include "platform/audio_output/portaudio_output.h"

namespace sonivera {

void print_audio_line(const char* prefix, const std::string& text) {
  // One write, so that lines of different threads do not interleave.
  std::string line = prefix + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// ---- PlayerShared ----

uint64_t PlayerShared::heard_position() const {
  // With a 24000 Hz source on a 48000 Hz device the ratio is 0.5, so 48000 frames played from base
  // 1000 put the heard position at 25000.
  double product = static_cast<double>(played.load()) * ratio.load();
  return base.load() + saturate_cast<uint64_t>(product);  // wraps, as the counters do
}

void PlayerShared::set_error(const Error& error) {
  std::string text = error.text();
  print_audio_line(player_text::kErrorPrefix, text);
  std::lock_guard lock(error_mutex);
  last_error = std::move(text);
}

std::optional<std::string> PlayerShared::take_error() {
  std::lock_guard lock(error_mutex);
  return std::exchange(last_error, std::nullopt);
}

// ---- Player ----

Player Player::create() { return create({open_source, platform::portaudio_host}); }

Player Player::create(PlayerBackends backends) {
  auto [sender, receiver] = make_channel<PlayerCommand>();
  auto shared = std::make_shared<PlayerShared>();
  try {
    std::thread thread(audio_thread_main, std::move(receiver), shared, std::move(backends));
    pthread_setname_np(thread.native_handle(), "sonivera-audio");
    // Nobody joins the thread; its own copy of `shared` keeps the state alive after the last
    // Player is gone.
    thread.detach();
  } catch (const std::system_error& e) {
    print_audio_line(player_text::kSpawnFailed, std::string(": ") + e.what());
    std::abort();
  }
  return Player(std::move(sender), std::move(shared));
}

void Player::send(PlayerCommand command) const { sender_.send(std::move(command)); }

void Player::load(std::filesystem::path path, std::shared_ptr<const Mp3Index> mp3, uint64_t frames) const {
  send({PlayerCommand::Load{std::move(path), std::move(mp3), frames}});
}
void Player::unload() const { send({PlayerCommand::Unload{}}); }
void Player::play() const { send({PlayerCommand::Play{}}); }
void Player::pause() const { send({PlayerCommand::Pause{}}); }
void Player::toggle() const { send({PlayerCommand::Toggle{}}); }
void Player::seek(uint64_t frame) const { send({PlayerCommand::Seek{frame}}); }
void Player::play_range(uint64_t start, uint64_t stop) const { send({PlayerCommand::PlayRange{start, stop}}); }
void Player::set_preview(std::shared_ptr<const std::vector<float>> samples, uint64_t start) const {
  send({PlayerCommand::SetPreview{std::move(samples), start}});
}
void Player::select_side(bool b) const { send({PlayerCommand::SelectSide{b}}); }
void Player::set_loop(std::optional<FrameRange> region) const { send({PlayerCommand::SetLoop{region}}); }
void Player::set_skips(std::vector<FrameRange> ranges) const {
  send({PlayerCommand::SetSkips{std::move(ranges)}});
}

uint64_t Player::position() const { return std::min(shared_->end.load(), shared_->heard_position()); }
bool Player::is_playing() const { return shared_->playing.load(); }
bool Player::is_loaded() const { return shared_->loaded.load(); }
std::optional<std::string> Player::take_error() const { return shared_->take_error(); }

// ---- Output callbacks ----

void OutputCallback::operator()(float* buffer, size_t len) const {
  PlayerShared& s = *shared_;
  // Handled before the playing check, so that a seek made while paused is answered too.
  if (s.flush.load()) {
    ring_->clear();
    s.played.store(0);
    // Lowered last: seek waits for this as the sign that the ring is empty and `played` is 0.
    s.flush.store(false);
  }
  if (!s.playing.load()) {
    std::fill(buffer, buffer + len, 0.0f);
    return;
  }
  uint64_t limit = len;
  const uint64_t stop_at = s.stop_at.load();
  if (stop_at != kFrameMax) {
    const double ratio = s.ratio.load();
    const double position = static_cast<double>(s.base.load()) + static_cast<double>(s.played.load()) * ratio;
    // Stop point 500, position 450 and ratio 0.5 leave 100 device frames, or 200 samples in
    // stereo; the rest of the buffer becomes silence.
    const double frames = std::ceil(std::fmax(static_cast<double>(stop_at) - position, 0.0) / ratio);
    limit = std::min<uint64_t>(saturating_mul(saturate_cast<uint64_t>(frames), channels_), len);
  }
  const Ring::Taken taken = ring_->take(buffer, limit);
  std::fill(buffer + taken.samples, buffer + len, 0.0f);
  s.played.fetch_add(taken.samples / channels_);
  // If the ring ran short before the stop point, the point stays set for a later call.
  if (limit < len && limit <= taken.available) {
    s.playing.store(false);
    s.stop_at.store(kFrameMax);
  } else if (taken.samples < len && s.ended.load() && ring_->available() == 0) {
    s.playing.store(false);
  }
}

void on_stream_error(const std::string& description) { print_audio_line(player_text::kStreamErrorPrefix, description); }

}  // namespace sonivera
