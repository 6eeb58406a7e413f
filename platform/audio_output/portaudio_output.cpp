/*
 * Plays through PortAudio's default output device. Asking the host for a device initialises the
 * library, and the resulting reference is shared by the device and the streams it opens, so the
 * library is terminated after the last of them is gone. PortAudio calls back into plain functions,
 * which find the stream's callbacks through a user pointer. Failures come back as PortAudio's text
 * or that of the system underneath.
 */
#include "platform/audio_output/portaudio_output.h"

#include <alsa/error.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <mutex>
#include <string>
#include <utility>

#include "core/saturate.h"

namespace platform {
namespace {

// PortAudio lists no rate ranges; these are the rates probed one by one.
constexpr uint32_t kProbedRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
// Each probe opens the device. The player wants about two channels, so more
// are probed only when the device takes neither one nor two.
constexpr int kMaxProbedChannels = 8;

void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
void quiet_jack(const char*) {}

// For an unanticipated host error PortAudio's own text is generic, so the host's description is
// preferred when there is one. It must be read before another PortAudio call can replace it.
Error pa_error(PaError code) {
  if (code == paUnanticipatedHostError) {
    const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
    if (info && info->errorText && *info->errorText) return Error(info->errorText);
  }
  return Error(Pa_GetErrorText(code));
}

// Pa_Initialize and Pa_Terminate are counted by PortAudio but not thread-safe.
std::mutex& library_mutex() {
  static std::mutex m;
  return m;
}

// One reference on the initialised library.
class Library {
 public:
  static Result<std::shared_ptr<Library>> acquire() {
    static std::once_flag silenced;
    // The handlers are process-wide, so setting them once is enough. It must happen before
    // Pa_Initialize, which already probes the back ends.
    std::call_once(silenced, [] {
      snd_lib_error_set_handler(quiet_alsa);
      jack_set_error_function(quiet_jack);
      jack_set_info_function(quiet_jack);
    });
    std::lock_guard lock(library_mutex());
    if (PaError e = Pa_Initialize(); e != paNoError) return pa_error(e);
    // The object exists only after a successful Pa_Initialize, so each Pa_Terminate in the
    // destructor has its matching call; a failed initialisation must not be terminated.
    return std::shared_ptr<Library>(new Library);
  }
  ~Library() {
    std::lock_guard lock(library_mutex());
    Pa_Terminate();
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

 private:
  Library() = default;
};

// What the PortAudio callbacks see; owned by the stream.
struct Callbacks {
  DataCallback data;
  ErrorCallback error;
  size_t channels = 0;
  std::atomic<bool> closing{false};
};

int on_buffer(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags,
              void* user) {
  auto* cb = static_cast<Callbacks*>(user);
  // PortAudio counts frames, the data callback counts samples: 256 frames in stereo are 512
  // floats.
  cb->data(static_cast<float*>(output), frames * cb->channels);
  return paContinue;
}

// A stream that finishes without being closed was stopped by the host.
void on_finished(void* user) {
  auto* cb = static_cast<Callbacks*>(user);
  if (!cb->closing.load()) cb->error("the output stream stopped");
}

// Owns an open stream. The destructor body closes it before the members go, in reverse order:
// first the callbacks, which PortAudio no longer uses by then, then the library reference.
// Reordering the members would let the library go first.
class PaOutputStream final : public OutputStream {
 public:
  PaOutputStream(std::shared_ptr<Library> library, std::unique_ptr<Callbacks> callbacks, PaStream* stream)
      : library_(std::move(library)), callbacks_(std::move(callbacks)), stream_(stream) {}
  ~PaOutputStream() override {
    // Set before closing, since closing may itself trigger on_finished, which would otherwise
    // report a wanted stop as a failure.
    callbacks_->closing.store(true);
    Pa_CloseStream(stream_);  // aborts a running stream first
  }

  Status start() override {
    if (PaError e = Pa_StartStream(stream_); e != paNoError) return pa_error(e);
    return {};
  }

 private:
  std::shared_ptr<Library> library_;
  std::unique_ptr<Callbacks> callbacks_;
  PaStream* stream_;
};

// Knows its device by index, which stays valid while the library reference is held. The device
// information is looked up anew in each call.
class PaOutputDevice final : public OutputDevice {
 public:
  PaOutputDevice(std::shared_ptr<Library> library, PaDeviceIndex index) : library_(std::move(library)), index_(index) {}

  Result<std::vector<ConfigRange>> supported_configs() override {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    if (!info) return Error("the device has disappeared");
    std::vector<ConfigRange> ranges;
    auto probe = [&](int channels) {
      PaStreamParameters params = parameters(*info, channels);
      // Each rate that is accepted becomes a range of its own, with equal minimum and maximum;
      // rates between the probed ones are not reported.
      for (uint32_t rate : kProbedRates)
        if (Pa_IsFormatSupported(nullptr, &params, rate) == paFormatIsSupported)
          ranges.push_back({static_cast<uint16_t>(channels), rate, rate, SampleFormat::F32});
    };
    const int most = std::min(info->maxOutputChannels, kMaxProbedChannels);
    for (int channels = 1; channels <= std::min(most, 2); ++channels) probe(channels);
    // Stops at the first channel count that yields a range. A device that takes just 6 channels is
    // probed with 1 to 6, and 7 is not tried.
    for (int channels = 3; ranges.empty() && channels <= most; ++channels) probe(channels);
    return ranges;
  }

  // PortAudio converts to the device's own format, so 32-bit floats always work.
  Result<OutputConfig> default_config() override {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    if (!info) return Error("the device has disappeared");
    if (info->maxOutputChannels < 1) return Error("the device has no output channels");
    // PortAudio gives the rate as a double, so 47999.6 becomes 48000.
    auto rate = sonivera::saturate_cast<uint32_t>(std::round(info->defaultSampleRate));
    // At most stereo: an eight-channel device gets 2, a mono one 1.
    return OutputConfig{static_cast<uint16_t>(std::min(info->maxOutputChannels, 2)), rate, SampleFormat::F32};
  }

  Result<std::unique_ptr<OutputStream>> open_stream(uint16_t channels, uint32_t rate, DataCallback data,
                                                    ErrorCallback error) override {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    if (!info) return Error("the device has disappeared");
    auto callbacks = std::make_unique<Callbacks>();
    callbacks->data = std::move(data);
    callbacks->error = std::move(error);
    callbacks->channels = channels;
    PaStreamParameters params = parameters(*info, channels);
    PaStream* stream = nullptr;
    // No input side is opened. The host picks the buffer size, which may vary between calls, so
    // on_buffer works out the sample count each time.
    PaError e = Pa_OpenStream(&stream, nullptr, &params, rate, paFramesPerBufferUnspecified, paNoFlag, on_buffer,
                              callbacks.get());
    if (e != paNoError) return pa_error(e);
    // PortAudio accepts this callback only while the stream is stopped, so it is set here, before
    // start() can run.
    Pa_SetStreamFinishedCallback(stream, on_finished);
    // Moving the unique_ptr leaves the struct at the address PortAudio was given.
    return std::unique_ptr<OutputStream>(new PaOutputStream(library_, std::move(callbacks), stream));
  }

 private:
  // Shared by probing and opening, so a configuration is opened with the same format and latency
  // it was tested with.
  PaStreamParameters parameters(const PaDeviceInfo& info, int channels) const {
    PaStreamParameters p{};
    p.device = index_;
    p.channelCount = channels;
    p.sampleFormat = paFloat32;
    p.suggestedLatency = info.defaultLowOutputLatency;
    p.hostApiSpecificStreamInfo = nullptr;
    return p;
  }

  std::shared_ptr<Library> library_;
  PaDeviceIndex index_;
};

class PaHost final : public AudioHost {
 public:
  Result<std::unique_ptr<OutputDevice>> default_output_device() override {
    auto library = Library::acquire();
    if (!library) return std::move(library).error();
    PaDeviceIndex index = Pa_GetDefaultOutputDevice();
    // No device is a null pointer, not an error; the library reference just taken is released on
    // return.
    if (index == paNoDevice) return std::unique_ptr<OutputDevice>();
    return std::unique_ptr<OutputDevice>(new PaOutputDevice(std::move(*library), index));
  }
};

}  // namespace

std::unique_ptr<AudioHost> portaudio_host() { return std::make_unique<PaHost>(); }

}  // namespace platform
