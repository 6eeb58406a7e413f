// An output device without hardware, for machines without a sound card and
// for tests: it offers the configurations it is told to, plays into nothing
// at the pace of its own clock, and can instead be driven buffer by buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_output/audio_output.h"

namespace platform {

struct NullOutputOptions {
  std::vector<ConfigRange> ranges = {{2, 8000, 192000, SampleFormat::F32}};
  // None: asking for the default configuration fails.
  std::optional<OutputConfig> default_config = OutputConfig{2, 48000, SampleFormat::F32};
  uint32_t buffer_frames = 512;
  // False: the callback runs only when pump() is called.
  bool paced = true;
  // False: the host has no output device.
  bool present = true;
  // Failures to act out, each with the back end's error text.
  std::optional<std::string> fail_configs;
  std::optional<std::string> fail_open;
  std::optional<std::string> fail_start;
};

class NullStream;

// The device and everything it has seen; shared by its hosts, its streams and
// the test that drives it.
class NullOutput : public std::enable_shared_from_this<NullOutput> {
 public:
  static std::shared_ptr<NullOutput> create(NullOutputOptions options = {});

  // A host whose default device is this one.
  std::unique_ptr<AudioHost> host();
  AudioHostFactory host_factory();

  // Calls the data callback of the most recently started stream once with a
  // buffer of `frames` frames in that stream's channel count, on the caller's
  // thread, and copies the buffer into `out` when given. False when no stream
  // is running or the device paces itself.
  bool pump(size_t frames, std::vector<float>* out = nullptr);
  // Delivers a stream failure to the running stream's error callback.
  bool report_error(const std::string& description);

  // Streams built and not yet dropped.
  size_t open_streams() const;
  // The configuration of the most recently started stream that still runs.
  std::optional<OutputConfig> running_config() const;

  const NullOutputOptions& options() const { return options_; }

 private:
  friend class NullStream;
  friend class NullDevice;
  explicit NullOutput(NullOutputOptions options) : options_(std::move(options)) {}

  NullOutputOptions options_;
  mutable std::mutex mutex_;  // guards the lists below and every hand-pumped callback
  std::vector<NullStream*> streams_;
  std::vector<NullStream*> running_;
  std::vector<float> pump_buffer_;
};

}  // namespace platform
