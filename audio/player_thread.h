// The playback thread "sonivera-audio": it owns the open recording, decodes
// ahead of the device into the ring, converts rate and channels to the
// device's, and applies the player's commands in order. Used by player.cpp;
// the pieces are visible for tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_source.h"
#include "audio/player.h"
#include "audio/ring.h"
#include "platform/audio_output/audio_output.h"

namespace sonivera {

// Every text the player prints or reports.
namespace player_text {
inline constexpr const char* kErrorPrefix = "sonivera audio: ";
inline constexpr const char* kDecodeErrorPrefix = "sonivera audio: decode error: ";
inline constexpr const char* kStreamErrorPrefix = "sonivera audio: stream error: ";
inline constexpr const char* kSpawnFailed = "spawn audio thread";
inline constexpr const char* kNoDevice = "no audio output device";
inline constexpr const char* kQueryConfigs = "querying output configs";
inline constexpr const char* kNoDefaultConfig = "no default output config";
inline constexpr const char* kNoF32 = "output device has no f32 format";
inline constexpr const char* kOpenOutput = "opening audio output";
inline constexpr const char* kStartOutput = "starting audio output";
inline constexpr const char* kSeekFailed = "seek failed";
inline constexpr const char* kNoChannels = "the recording has no channels";
inline constexpr const char* kNoRate = "the recording has a sample rate of 0";
inline constexpr const char* kBadDefaultConfig = "the default output config has no channels or a rate of 0";
}  // namespace player_text

// Writes prefix and text as one line on standard error.
void print_audio_line(const char* prefix, const std::string& text);

// Converts decoded chunks to the device: linear-interpolation resampling
// with its state carried across chunks, then the channel mapping.
struct Converter {
  double step = 1.0;      // source rate ÷ device rate
  double phase = 0.0;     // read position in input frames, counted from the carry frame
  uint64_t channels = 0;  // the device's
  std::vector<float> carry;
  std::vector<float> frame;

  // Appends the device frames of `frames` whole input frames of `c` samples.
  void convert(const float* input, uint64_t frames, uint64_t c, std::vector<float>& output);
  // Forgets the previous chunk, as after a seek.
  void reset();

 private:
  void map(const float* frame, uint64_t len, std::vector<float>& output) const;
};

struct OpenRecording {
  std::unique_ptr<AudioSource> source;
  std::unique_ptr<AudioSource> side_a;
  std::optional<PlayerCommand::SetPreview> preview;
  std::unique_ptr<platform::OutputStream> stream;
  std::shared_ptr<Ring> ring;
  Converter converter;
  std::vector<float> input;
  std::vector<float> output;
  size_t output_pos = 0;
  uint64_t channels = 0;
  uint64_t decode_pos = 0;
  std::optional<FrameRange> loop_region;
  bool source_ended = false;
  bool at_skip = false;
  uint64_t skip_end = 0;  // end of the skip range decoding halted at
  uint64_t refill = 0;    // free samples the ring needs before the next decode

  // The source is closed, and its file released, before the device stops.
  ~OpenRecording();
  bool drained() const;
};

class PlayerThread {
 public:
  PlayerThread(std::shared_ptr<PlayerShared> shared, PlayerBackends backends);

  // Returns when every sender is gone.
  void run(Receiver<PlayerCommand>& commands);
  void handle(PlayerCommand command);
  void seek(uint64_t frame);
  void select_side(bool b);

 private:
  std::chrono::microseconds wait_time() const;
  void close();
  void unload();
  void load(PlayerCommand::Load& command);
  Result<std::unique_ptr<OpenRecording>> open_recording(const PlayerCommand::Load& command);
  void start_playing();
  void fill_pass();
  void loop_check();
  void skip_check();

  std::unique_ptr<OpenRecording> open_;
  std::vector<FrameRange> skips_;
  std::shared_ptr<PlayerShared> shared_;
  PlayerBackends backends_;
};

void audio_thread_main(Receiver<PlayerCommand> commands, std::shared_ptr<PlayerShared> shared,
                       PlayerBackends backends);

}  // namespace sonivera
