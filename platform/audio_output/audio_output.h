// What the player needs from an audio output: the default device of a host,
// the configurations it accepts, its default one, and a stream of 32-bit
// floats driven by a data callback on the device's own thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"

namespace platform {

using sonivera::Error;
using sonivera::Result;
using sonivera::Status;

enum class SampleFormat : uint8_t { F32, I16, I32, Other };

// Configurations a device accepts: one channel count and sample format over
// an inclusive range of rates.
struct ConfigRange {
  uint16_t channels = 0;
  uint32_t min_rate = 0;
  uint32_t max_rate = 0;
  SampleFormat format = SampleFormat::F32;

  bool operator==(const ConfigRange&) const = default;
};

struct OutputConfig {
  uint16_t channels = 0;
  uint32_t rate = 0;
  SampleFormat format = SampleFormat::F32;

  bool operator==(const OutputConfig&) const = default;
};

// Fills the whole buffer of `samples` interleaved floats. Runs on the device's
// real-time thread: it must not block, allocate or print.
using DataCallback = std::function<void(float* buffer, size_t samples)>;
// Receives the back end's description of a stream failure.
using ErrorCallback = std::function<void(const std::string& description)>;

// A built stream. Dropping it stops the device; no callback runs after the
// destructor has returned.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual Status start() = 0;
};

class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  virtual Result<std::vector<ConfigRange>> supported_configs() = 0;
  virtual Result<OutputConfig> default_config() = 0;
  // A stream of 32-bit floats with the device's default buffer size, not yet
  // started.
  virtual Result<std::unique_ptr<OutputStream>> open_stream(uint16_t channels, uint32_t rate, DataCallback data,
                                                            ErrorCallback error) = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // The host's default output device, or null when it has none. An error
  // means the host itself could not be reached.
  virtual Result<std::unique_ptr<OutputDevice>> default_output_device() = 0;
};

// Makes the host the player opens a device from.
using AudioHostFactory = std::function<std::unique_ptr<AudioHost>()>;

}  // namespace platform
