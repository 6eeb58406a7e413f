/*
 * Simulates an audio output on top of one shared NullOutput. Hosts, devices and streams hold it by
 * shared_ptr, while it points back at its streams with raw pointers that each stream enters when
 * built and removes when destroyed. Starting a stream puts it on the running list; from then on
 * either its own clock thread calls the data callback, or a test does so through pump(). The
 * device's mutex guards the lists, and a separate mutex in each stream guards the stop flag of its
 * clock.
 */
#include "platform/audio_output/null_output.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <utility>

namespace platform {

class NullStream final : public OutputStream {
 public:
  NullStream(std::shared_ptr<NullOutput> device, uint16_t channels, uint32_t rate, DataCallback data,
             ErrorCallback error)
      : device_(std::move(device)), channels_(channels), rate_(rate), data_(std::move(data)), error_(std::move(error)) {
    std::lock_guard lock(device_->mutex_);
    device_->streams_.push_back(this);
  }

  // Leaving the lists comes first, so that pump() and report_error() can no longer pick this
  // stream while its clock is being stopped.
  ~NullStream() override {
    {
      // Also waits for a pump that is running this stream's callback.
      std::lock_guard lock(device_->mutex_);
      std::erase(device_->streams_, this);
      std::erase(device_->running_, this);
    }
    {
      // The flag changes under the mutex so that the clock thread can't miss the wake-up between
      // testing the flag and going to sleep.
      std::lock_guard lock(clock_mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    // Joining waits out a data callback in progress, which keeps the promise that none runs after
    // the destructor. A stream that was not started, or is pumped by hand, has no thread to join.
    if (clock_.joinable()) clock_.join();
  }

  Status start() override {
    if (device_->options_.fail_start) return Error(*device_->options_.fail_start);
    std::lock_guard lock(device_->mutex_);
    // A second start succeeds without effect, so a stream is listed once and has one clock thread.
    if (std::find(device_->running_.begin(), device_->running_.end(), this) != device_->running_.end()) return {};
    device_->running_.push_back(this);
    if (device_->options_.paced && !clock_.joinable()) clock_ = std::thread([this] { run_clock(); });
    return {};
  }

  OutputConfig config() const { return {channels_, rate_, SampleFormat::F32}; }
  void call(float* buffer, size_t samples) { data_(buffer, samples); }
  void fail(const std::string& description) { error_(description); }

 private:
  // Hands out one buffer per buffer period, scheduled from the start time so
  // that the rate does not drift.
  void run_clock() {
    using clock = std::chrono::steady_clock;
    // At least one frame, since an empty buffer would make the period zero and the loop spin. With
    // 512 frames at 48000 Hz the period is about 10.7 ms.
    const size_t frames = std::max<uint32_t>(device_->options_.buffer_frames, 1);
    std::vector<float> buffer(frames * channels_);
    const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(
        static_cast<double>(frames) / std::max<uint32_t>(rate_, 1)));
    auto next = clock::now();
    std::unique_lock lock(clock_mutex_);
    while (true) {
      // Returns true when the stream is stopping; false means the deadline passed and a buffer is
      // due. The first deadline is already past, so the first buffer goes out at once.
      if (wake_.wait_until(lock, next, [this] { return stopping_; })) return;
      // The callback runs unlocked, so the destructor can set the flag meanwhile.
      lock.unlock();
      data_(buffer.data(), buffer.size());
      lock.lock();
      next += period;
      // After a long stall, carry on at the normal pace instead of catching up.
      if (clock::now() - next > std::chrono::milliseconds(200)) next = clock::now();
    }
  }

  std::shared_ptr<NullOutput> device_;
  uint16_t channels_;
  uint32_t rate_;
  DataCallback data_;
  ErrorCallback error_;
  std::mutex clock_mutex_;
  bool stopping_ = false;  // guarded by clock_mutex_
  std::condition_variable wake_;
  std::thread clock_;
};

class NullDevice final : public OutputDevice {
 public:
  explicit NullDevice(std::shared_ptr<NullOutput> device) : device_(std::move(device)) {}

  Result<std::vector<ConfigRange>> supported_configs() override {
    if (device_->options_.fail_configs) return Error(*device_->options_.fail_configs);
    return device_->options_.ranges;
  }

  Result<OutputConfig> default_config() override {
    if (!device_->options_.default_config) return Error("the device has no default configuration");
    return *device_->options_.default_config;
  }

  Result<std::unique_ptr<OutputStream>> open_stream(uint16_t channels, uint32_t rate, DataCallback data,
                                                    ErrorCallback error) override {
    if (device_->options_.fail_open) return Error(*device_->options_.fail_open);
    if (channels == 0 || rate == 0) return Error("invalid stream configuration");
    return std::unique_ptr<OutputStream>(new NullStream(device_, channels, rate, std::move(data), std::move(error)));
  }

 private:
  std::shared_ptr<NullOutput> device_;
};

namespace {

class NullHost final : public AudioHost {
 public:
  explicit NullHost(std::shared_ptr<NullOutput> device) : device_(std::move(device)) {}
  Result<std::unique_ptr<OutputDevice>> default_output_device() override {
    // A null device inside a successful result means that there is none, as distinct from an
    // error.
    if (!device_->options().present) return std::unique_ptr<OutputDevice>();
    return std::unique_ptr<OutputDevice>(new NullDevice(device_));
  }

 private:
  std::shared_ptr<NullOutput> device_;
};

}  // namespace

std::shared_ptr<NullOutput> NullOutput::create(NullOutputOptions options) {
  return std::shared_ptr<NullOutput>(new NullOutput(std::move(options)));
}

std::unique_ptr<AudioHost> NullOutput::host() { return std::make_unique<NullHost>(shared_from_this()); }

AudioHostFactory NullOutput::host_factory() {
  // The factory shares ownership, so the device lives on even if the caller drops its own pointer.
  return [self = shared_from_this()] { return self->host(); };
}

bool NullOutput::pump(size_t frames, std::vector<float>* out) {
  // Held through the callback, which therefore must not drop a stream or call back into this
  // device: the mutex is not recursive.
  std::lock_guard lock(mutex_);
  // A paced stream has its own caller; two would break the callback's contract.
  if (running_.empty() || options_.paced) return false;
  NullStream* stream = running_.back();
  // Zeroed first, so samples the callback leaves alone read as silence. 256 frames in stereo make
  // 512 floats.
  pump_buffer_.assign(frames * stream->config().channels, 0.0f);
  stream->call(pump_buffer_.data(), pump_buffer_.size());
  if (out) *out = pump_buffer_;
  return true;
}

bool NullOutput::report_error(const std::string& description) {
  std::lock_guard lock(mutex_);
  if (running_.empty()) return false;
  // Unlike pump(), this also serves paced streams; the callback runs on the caller's thread with
  // the mutex held.
  running_.back()->fail(description);
  return true;
}

size_t NullOutput::open_streams() const {
  std::lock_guard lock(mutex_);
  return streams_.size();
}

std::optional<OutputConfig> NullOutput::running_config() const {
  std::lock_guard lock(mutex_);
  if (running_.empty()) return std::nullopt;
  return running_.back()->config();
}

}  // namespace platform
