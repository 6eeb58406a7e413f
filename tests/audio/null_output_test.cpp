/*
 * Exercises the null output device and the PortAudio host through the interface they share: take
 * the default device, open a stream, start it. An unpaced null device runs the audio callback when
 * a test pumps it, a paced one by its own clock, and its options make chosen steps fail. The
 * PortAudio tests use whatever device the machine has, then an ALSA null device configured through
 * a temporary home directory, and capture standard error to show that starting prints nothing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/temp_dir.h"

#include "platform/audio_output/null_output.h"
#include "platform/audio_output/portaudio_output.h"

namespace platform {
namespace {

// Returns null when the query failed or there is no device. The EXPECT records a failure but does
// not end the test, so callers that go on with the pointer have to check it.
std::unique_ptr<OutputDevice> default_device(AudioHost& host) {
  auto device = host.default_output_device();
  EXPECT_TRUE(device.ok());
  return device.ok() ? std::move(*device) : nullptr;
}

TEST(NullOutput, OffersWhatItIsToldAndPumpsTheRunningStream) {
  NullOutputOptions options;
  options.ranges = {{1, 8000, 96000, SampleFormat::F32}, {6, 48000, 48000, SampleFormat::I16}};
  options.default_config = OutputConfig{2, 44100, SampleFormat::F32};
  options.paced = false;
  auto out = NullOutput::create(options);
  auto device = default_device(*out->host());
  ASSERT_TRUE(device);
  EXPECT_EQ(*device->supported_configs(), options.ranges);
  EXPECT_EQ(*device->default_config(), *options.default_config);

  size_t calls = 0;
  auto stream = device->open_stream(
      2, 44100,
      [&](float* buffer, size_t samples) {
        ++calls;
        // Writing the index of each sample shows the buffer's size and order: 3 frames of 2
        // channels must come back as 0 to 5.
        for (size_t i = 0; i < samples; ++i) buffer[i] = static_cast<float>(i);
      },
      [](const std::string&) {});
  ASSERT_TRUE(stream.ok());
  EXPECT_EQ(out->open_streams(), 1u);
  // A refused pump must not reach the callback either; the count of 1 at the end covers this call
  // and the one after the stream is closed.
  EXPECT_FALSE(out->pump(10)) << "not started yet";
  ASSERT_TRUE((*stream)->start().ok());
  EXPECT_EQ(out->running_config(), (OutputConfig{2, 44100, SampleFormat::F32}));
  std::vector<float> buffer;
  ASSERT_TRUE(out->pump(3, &buffer));
  EXPECT_EQ(buffer, (std::vector<float>{0, 1, 2, 3, 4, 5}));
  stream->reset();
  EXPECT_EQ(out->open_streams(), 0u);
  EXPECT_FALSE(out->pump(3));
  EXPECT_EQ(calls, 1u);
}

TEST(NullOutput, ActsOutEachFailure) {
  NullOutputOptions absent;
  // An absent device is a successful result holding null, not an error, so users of the host have
  // to test both.
  absent.present = false;
  auto missing = NullOutput::create(absent);
  auto none = missing->host()->default_output_device();
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, nullptr);

  NullOutputOptions options;
  // The device is still found here; its queries and the opening fail one by one, each with the
  // text it was given.
  options.default_config.reset();
  options.fail_configs = "configs broke";
  options.fail_open = "open broke";
  auto out = NullOutput::create(options);
  auto device = default_device(*out->host());
  ASSERT_TRUE(device);
  EXPECT_EQ(device->supported_configs().error().text(), "configs broke");
  EXPECT_FALSE(device->default_config().ok());
  EXPECT_EQ(device->open_stream(2, 48000, [](float*, size_t) {}, [](const std::string&) {}).error().text(),
            "open broke");

  NullOutputOptions stuck;
  stuck.fail_start = "start broke";
  auto starting = NullOutput::create(stuck);
  // The device is a temporary that is gone after this statement, so the stream has to work without
  // it.
  auto stream = default_device(*starting->host())->open_stream(2, 48000, [](float*, size_t) {}, [](const std::string&) {});
  ASSERT_TRUE(stream.ok());
  EXPECT_EQ((*stream)->start().error().text(), "start broke");
}

TEST(NullOutput, PacedStreamKeepsTheDeviceRate) {
  NullOutputOptions options;
  // 480 frames are 10 ms at 48 kHz.
  options.buffer_frames = 480;
  auto out = NullOutput::create(options);
  // Atomic because the callback counts while this thread sleeps.
  std::atomic<uint64_t> frames{0};
  auto stream = default_device(*out->host())
                    ->open_stream(
                        2, 48000, [&](float*, size_t samples) { frames.fetch_add(samples / 2); },
                        [](const std::string&) {});
  ASSERT_TRUE(stream.ok());
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE((*stream)->start().ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  stream->reset();  // stops the clock: no call after this
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  uint64_t after_stop = frames.load();
  // The tolerance of 0.15 s is 7200 frames, or 15 buffers, which leaves room for late wake-ups on
  // a busy machine.
  EXPECT_NEAR(static_cast<double>(after_stop) / 48000.0, secs, 0.15);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(frames.load(), after_stop);
}

// PortAudio and the ALSA and JACK libraries under it print dozens of lines
// when they start; none may reach standard error.
TEST(PortAudioOutput, StartsSilentlyAndListsWhateverDeviceThereIs) {
  ::testing::internal::CaptureStderr();
  auto host = portaudio_host();
  auto device = host->default_output_device();
  std::vector<ConfigRange> ranges;
  if (device.ok() && *device) {
    auto listed = (*device)->supported_configs();
    if (listed.ok()) ranges = *listed;
  }
  // The capture ends before the first ASSERT, which would otherwise return with standard error
  // still redirected.
  std::string chatter = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(chatter, "");
  // A machine without sound must give a null device, not an error; the loop below then has nothing
  // to check.
  ASSERT_TRUE(device.ok()) << device.error().text();
  for (const auto& r : ranges) {
    EXPECT_EQ(r.format, SampleFormat::F32);
    EXPECT_GE(r.channels, 1);
    EXPECT_LE(r.min_rate, r.max_rate);
  }
}

// ALSA's "null" PCM as the default device gives PortAudio a device without a
// sound card, so the real stream path runs here too.
TEST(PortAudioOutput, PlaysThroughAnAlsaNullDevice) {
  sonivera::testing::TempDir home;
  // ALSA reads this file from the home directory, so it has to exist, and HOME has to point to it,
  // before PortAudio starts. The plug type converts whatever format is asked for.
  sonivera::testing::write_text(home / ".asoundrc", "pcm.!default { type plug; slave.pcm \"null\" }\n");
  const char* old_home = std::getenv("HOME");
  // Copied because setenv may invalidate the pointer from getenv; after that the pointer serves
  // just as a flag that HOME was set.
  std::string saved = old_home ? old_home : "";
  ::setenv("HOME", home.path().c_str(), 1);

  ::testing::internal::CaptureStderr();
  std::atomic<uint64_t> calls{0};
  std::atomic<uint64_t> samples{0};
  std::optional<OutputConfig> config;
  size_t ranges = 0;
  // Failures are collected as text and asserted at the end, since an early return would leave HOME
  // changed and standard error captured.
  std::string failure;
  {
    auto device = portaudio_host()->default_output_device();
    if (!device.ok() || !*device) {
      failure = "no device";
    } else {
      auto listed = (*device)->supported_configs();
      if (listed.ok()) ranges = listed->size();
      auto def = (*device)->default_config();
      if (def.ok()) config = *def;
      auto stream = (*device)->open_stream(
          2, 48000,
          [&](float* buffer, size_t n) {
            std::fill(buffer, buffer + n, 0.0f);
            calls.fetch_add(1);
            samples.fetch_add(n);
          },
          [](const std::string&) {});
      if (!stream.ok()) {
        failure = stream.error().text();
      } else if (auto started = (*stream)->start(); !started.ok()) {
        failure = started.error().text();
      } else {
        // Gives the device up to 10 seconds to ask for its first buffer; a timeout shows up below
        // as zero calls.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (calls.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      }
    }
  }
  // The stream went out of scope with the block above, so messages printed while closing are
  // captured too, and the counters no longer change.
  std::string chatter = ::testing::internal::GetCapturedStderr();
  if (old_home)
    ::setenv("HOME", saved.c_str(), 1);
  else
    ::unsetenv("HOME");

  ASSERT_EQ(failure, "");
  EXPECT_EQ(chatter, "");
  EXPECT_GT(ranges, 0u);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->channels, 2);
  EXPECT_GT(config->rate, 0u);
  EXPECT_GT(calls.load(), 0u);
  EXPECT_EQ(samples.load() % 2, 0u) << "whole stereo frames";
}

}  // namespace
}  // namespace platform
