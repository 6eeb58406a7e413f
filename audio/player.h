// The application's handle on playback: the Player, the commands it sends to
// the playback thread "sonivera-audio", and the PlayerShared state through
// which the interface, that thread and the device's output callback see one
// playback state. No method blocks or fails.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio/audio_source.h"
#include "core/channel.h"
#include "core/error.h"
#include "core/frame_range.h"
#include "platform/audio_output/audio_output.h"

namespace sonivera {

struct Mp3Index;
class Ring;

struct PlayerCommand {
  struct Unload {};
  struct Play {};
  struct Pause {};
  struct Toggle {};
  struct Seek {
    uint64_t frame = 0;
  };
  struct PlayRange {
    uint64_t start = 0;
    uint64_t stop = 0;
  };
  // The decoded A/B excerpt, interleaved in the recording's channel count;
  // no samples ends the comparison.
  struct SetPreview {
    std::shared_ptr<const std::vector<float>> samples;
    uint64_t start = 0;
  };
  struct SelectSide {
    bool b = false;
  };
  struct SetLoop {
    std::optional<FrameRange> region;
  };
  // Ascending and not overlapping.
  struct SetSkips {
    std::vector<FrameRange> ranges;
  };
  struct Load {
    std::filesystem::path path;
    std::shared_ptr<const Mp3Index> mp3;
    uint64_t frames = 0;
  };

  std::variant<Unload, Play, Pause, Toggle, Seek, PlayRange, SetPreview, SelectSide, SetLoop, SetSkips, Load> value;
};

// Positions are source frames; `played` counts device frames. Every field but
// last_error is a lock-free atomic, because the output callback must never
// wait.
struct PlayerShared {
  std::mutex error_mutex;
  std::optional<std::string> last_error;  // guarded by error_mutex

  std::atomic<uint64_t> base{0};        // source frame of the last seek
  std::atomic<uint64_t> played{0};      // device frames handed out since then
  std::atomic<double> ratio{0.0};       // source rate ÷ device rate
  std::atomic<uint64_t> end{0};         // length of the loaded recording
  std::atomic<uint64_t> stop_at{kFrameMax};
  std::atomic<bool> loaded{false};
  std::atomic<bool> playing{false};
  std::atomic<bool> ended{false};  // the source has delivered its last frame
  std::atomic<bool> flush{false};  // the callback must drop what the ring holds

  // The source frame being heard: base + trunc(played × ratio), unclamped.
  uint64_t heard_position() const;
  // Prints "sonivera audio: {}" on standard error and keeps the text until
  // taken, replacing one that was never taken.
  void set_error(const Error& error);
  std::optional<std::string> take_error();
};

static_assert(std::atomic<double>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free);

// Opens a recording for playback; `open_source` in the program.
using SourceOpener =
    std::function<Result<std::unique_ptr<AudioSource>>(const std::filesystem::path&, std::shared_ptr<const Mp3Index>)>;

// Where the playback thread gets its recordings and its output device.
struct PlayerBackends {
  SourceOpener open;
  platform::AudioHostFactory output;
};

// A handle that can be copied; copies share everything. The playback thread
// ends when the last copy is dropped.
class Player {
 public:
  // The one player of a run, on the default output device.
  static Player create();
  static Player create(PlayerBackends backends);

  void load(std::filesystem::path path, std::shared_ptr<const Mp3Index> mp3, uint64_t frames) const;
  void unload() const;
  void play() const;
  // Only ever stops: unlike toggle, a pause that arrives just after a play
  // range ended by itself does not start playback again.
  void pause() const;
  void toggle() const;
  void seek(uint64_t frame) const;
  void play_range(uint64_t start, uint64_t stop) const;
  void set_preview(std::shared_ptr<const std::vector<float>> samples, uint64_t start) const;
  void select_side(bool b) const;
  void set_loop(std::optional<FrameRange> region) const;
  void set_skips(std::vector<FrameRange> ranges) const;

  // The heard position, never beyond the recording's end.
  uint64_t position() const;
  bool is_playing() const;
  bool is_loaded() const;
  // The text of the last failed load or seek, once.
  std::optional<std::string> take_error() const;

 private:
  Player(Sender<PlayerCommand> sender, std::shared_ptr<PlayerShared> shared)
      : sender_(std::move(sender)), shared_(std::move(shared)) {}
  void send(PlayerCommand command) const;

  // The thread stops once every copy's sender is gone.
  Sender<PlayerCommand> sender_;
  std::shared_ptr<PlayerShared> shared_;
};

// The device's data callback: drains the ring into the device's buffer,
// stops at the stop point and at the end of the source. No allocation, lock
// or printing.
class OutputCallback {
 public:
  OutputCallback(std::shared_ptr<PlayerShared> shared, std::shared_ptr<Ring> ring, uint64_t channels)
      : shared_(std::move(shared)), ring_(std::move(ring)), channels_(channels) {}
  void operator()(float* buffer, size_t len) const;

 private:
  std::shared_ptr<PlayerShared> shared_;
  std::shared_ptr<Ring> ring_;
  uint64_t channels_;
};

// The device's error callback: prints "sonivera audio: stream error: {}".
void on_stream_error(const std::string& description);

}  // namespace sonivera
