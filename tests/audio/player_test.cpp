/*
 * Drives the player with synthetic recordings whose sample values encode their frame numbers, so
 * what is heard tells which source frames were played. Rig joins the parts: a load opens a
 * RampSource, the playback thread decodes it into a ring, and pumping the null device takes
 * buffers out of the ring and collects the frames with sound. Calls on the player take effect on
 * its thread, so the tests wait, mostly by pumping, until a condition shows that they did.
 * OutputCallback and Converter are also tested directly, without a thread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "audio/open_source.h"
#include "audio/player.h"
#include "audio/player_thread.h"
#include "audio/ring.h"
#include "platform/audio_output/null_output.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace sonivera {
namespace {

using platform::ConfigRange;
using platform::NullOutput;
using platform::NullOutputOptions;
using platform::OutputConfig;
using platform::SampleFormat;

// ---- A ramp source: every sample tells where it comes from ----

// Frame f, channel k of a ramp. Never 0, so silence and sound are told apart.
float ramp_value(uint64_t frame, uint64_t k = 0) { return static_cast<float>(frame + 1) + 0.25f * static_cast<float>(k); }

// Describes one synthetic recording; the default is one second of mono at 48 kHz that never fails.
struct RampSpec {
  uint16_t channels = 1;
  uint32_t rate = 48000;
  uint64_t frames = 48000;
  // Frames before this one are delivered, and the read after them fails. With 5000, the reads give
  // 1500, 1500, 1500 and 500 frames, then an error.
  std::optional<uint64_t> fail_read_at;
  bool fail_seek = false;
};

// What the sources of one test did, read by the test while the player runs.
struct SourceLog {
  // Mutable so that the const getters can lock it; the playback thread writes while the test
  // reads.
  mutable std::mutex mutex;
  std::vector<uint64_t> seeks;
  uint64_t reads = 0;
  // Sources constructed and not yet destroyed. Zero after an unload or a failed load shows that
  // the player let go of its source.
  int alive = 0;

  size_t seek_count() const {
    std::lock_guard lock(mutex);
    return seeks.size();
  }
  uint64_t last_seek() const {
    std::lock_guard lock(mutex);
    // kFrameMax means that no seek has happened yet, which cannot be mistaken for a seek to frame
    // 0.
    return seeks.empty() ? kFrameMax : seeks.back();
  }
  uint64_t read_count() const {
    std::lock_guard lock(mutex);
    return reads;
  }
  int sources_alive() const {
    std::lock_guard lock(mutex);
    return alive;
  }
};

// Holds the log by shared pointer, because the destructor still writes to it and may run after the
// test has dropped its own reference.
class RampSource final : public AudioSource {
 public:
  RampSource(RampSpec spec, std::shared_ptr<SourceLog> log) : spec_(spec), log_(std::move(log)) {
    std::lock_guard lock(log_->mutex);
    ++log_->alive;
  }
  ~RampSource() override {
    std::lock_guard lock(log_->mutex);
    --log_->alive;
  }
  uint16_t channels() const override { return spec_.channels; }
  uint32_t sample_rate() const override { return spec_.rate; }
  Status seek(uint64_t frame) override {
    std::lock_guard lock(log_->mutex);
    // Logged before the failure check and with the frame as requested, so tests can wait for a
    // seek that fails and see whether the player had already clamped the position.
    log_->seeks.push_back(frame);
    if (spec_.fail_seek) return Error("ramp cannot seek");
    pos_ = std::min(frame, spec_.frames);
    return {};
  }
  Result<bool> read(std::vector<float>& buffer) override {
    {
      std::lock_guard lock(log_->mutex);
      // Counts every call, also those that fail or find the end. The lock covers just the counter,
      // so a test polling the log does not wait for the samples to be made.
      ++log_->reads;
    }
    if (spec_.fail_read_at && pos_ >= *spec_.fail_read_at) return Error("ramp broke").context("decoding");
    uint64_t n = std::min<uint64_t>(kReadFrames, spec_.frames - pos_);
    // Cuts the chunk at the failing frame. The check above already returned if the position had
    // reached it, so the subtraction cannot wrap.
    if (spec_.fail_read_at) n = std::min(n, *spec_.fail_read_at - pos_);
    if (n == 0) return false;
    // Samples are appended; the buffer is not cleared here.
    for (uint64_t f = pos_; f < pos_ + n; ++f)
      for (uint64_t k = 0; k < spec_.channels; ++k) buffer.push_back(ramp_value(f, k));
    pos_ += n;
    return true;
  }

 private:
  static constexpr uint64_t kReadFrames = 1500;  // divides none of the buffer sizes
  RampSpec spec_;
  std::shared_ptr<SourceLog> log_;
  uint64_t pos_ = 0;
};

RampSpec spec(uint16_t channels, uint32_t rate, uint64_t frames) {
  RampSpec s;
  s.channels = channels;
  s.rate = rate;
  s.frames = frames;
  return s;
}

// Adds failures to a spec; nullopt leaves reading intact.
RampSpec failing(RampSpec s, std::optional<uint64_t> read_at, bool seek) {
  s.fail_read_at = read_at;
  s.fail_seek = seek;
  return s;
}

// With pacing off, the callback runs when the test pumps, so the test decides how far playback
// gets. The fallback is the device's default configuration, which the player takes when no range
// suits the recording.
NullOutputOptions hand_pumped(std::vector<ConfigRange> ranges = {{2, 8000, 192000, SampleFormat::F32}},
                              std::optional<OutputConfig> fallback = OutputConfig{2, 48000, SampleFormat::F32}) {
  NullOutputOptions o;
  o.ranges = std::move(ranges);
  o.default_config = fallback;
  o.paced = false;
  return o;
}

// A device with a single rate, which forces resampling for recordings at other rates.
NullOutputOptions only_rate(uint32_t rate, uint16_t channels = 2) {
  return hand_pumped({{channels, rate, rate, SampleFormat::F32}}, OutputConfig{channels, rate, SampleFormat::F32});
}

// A player on a hand-pumped null device whose recordings are ramps.
class Rig {
 public:
  explicit Rig(NullOutputOptions device = hand_pumped(), std::map<std::string, RampSpec> files = {{"ramp", {}}})
      : out(NullOutput::create(std::move(device))), log(std::make_shared<SourceLog>()), files_(files) {
    // The opener keeps its own copy of the specs and a reference to the log, so the playback
    // thread does not depend on the Rig's members.
    auto opener = [files, log = log](const std::filesystem::path& path,
                                     std::shared_ptr<const Mp3Index>) -> Result<std::unique_ptr<AudioSource>> {
      auto it = files.find(path.string());
      // Words the error as open_source does for a missing file, so that the player's report can be
      // compared in full.
      if (it == files.end()) return Error("No such file or directory (os error 2)").context("opening " + path.string());
      return std::unique_ptr<AudioSource>(new RampSource(it->second, log));
    };
    player = Player::create({opener, out->host_factory()});
  }

  // The thread ends once the last handle is gone, closing its stream.
  ~Rig() {
    player.reset();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (out->open_streams() > 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_EQ(out->open_streams(), 0u) << "the playback thread did not end";
  }

  Player& p() { return *player; }

  // One device buffer; frames with sound are appended to `heard`. The
  // channel count comes from the buffer itself: the playback thread may drop
  // the stream just pumped (a load closes the old one) before a second look
  // at the device, which would then have no running stream to ask.
  void pump(size_t frames = 256) {
    std::vector<float> buffer;
    // Without a running stream there is nothing to collect, for example before a load has opened
    // one.
    if (!out->pump(frames, &buffer)) return;
    const size_t ch = buffer.size() / frames;
    // Leaving out silent frames makes the result independent of timing: an underrun while the
    // thread is still decoding adds nothing to what was heard. The first channel decides, and
    // ramps keep it nonzero.
    for (size_t i = 0; i + ch <= buffer.size(); i += ch)
      if (buffer[i] != 0.0f) heard.emplace_back(buffer.begin() + i, buffer.begin() + i + ch);
  }

  // Pumps until the condition holds; the device keeps answering the player's
  // seek handshakes meanwhile.
  bool pump_until(const std::function<bool()>& done, const std::string& what) {
    // A limit far above what is needed, so it is reached when something hangs and not when the
    // machine is slow.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) {
        ADD_FAILURE() << "timed out waiting for " << what << " (position " << p().position() << ", "
                      << (p().is_playing() ? "playing" : "paused") << ", " << heard.size() << " frames heard, "
                      << log->read_count() << " reads, " << log->seek_count() << " seeks)";
        return false;
      }
      // The condition is checked between buffers, so up to 256 frames more than needed may be
      // heard; tests compare with the actual count.
      pump();
      std::this_thread::yield();
    }
    return true;
  }

  // Loads with the recording's own length.
  bool load(const std::string& name = "ramp") {
    // at() throws for a name the Rig does not know, so tests of failing loads call the player
    // directly.
    p().load(name, nullptr, files_.at(name).frames);
    return pump_until([&] { return p().is_loaded(); }, "the load");
  }
  bool seek(uint64_t frame) {
    // Taken before the request, since the playback thread may carry out the seek before the next
    // line runs.
    size_t before = log->seek_count();
    p().seek(frame);
    return pump_until([&] { return log->seek_count() > before; }, "the seek");
  }
  // Plays until playback stops by itself.
  bool play_to_stop() {
    // Something must have been heard first: right after play() the player may not have started
    // yet, which would look like a stop.
    return pump_until([&] { return !heard.empty() && !p().is_playing(); }, "playback to stop");
  }
  bool hear(size_t frames) {
    return pump_until([&] { return heard.size() >= frames; }, std::to_string(frames) + " frames");
  }

  // The first channel of what was heard.
  std::vector<float> first_channel() const {
    std::vector<float> v;
    for (const auto& f : heard) v.push_back(f[0]);
    return v;
  }

  std::shared_ptr<NullOutput> out;
  std::shared_ptr<SourceLog> log;
  // Optional so that the destructor can drop the handle first and then wait for the stream to
  // close.
  std::optional<Player> player;
  // One entry per frame with sound, holding a value for each device channel.
  std::vector<std::vector<float>> heard;

 private:
  std::map<std::string, RampSpec> files_;
};

// The expected first channel for the source frames from `from` up to but not including `to`.
std::vector<float> ramp(uint64_t from, uint64_t to) {
  std::vector<float> v;
  for (uint64_t f = from; f < to; ++f) v.push_back(ramp_value(f));
  return v;
}

// Index of the first place where the heard values stop counting up by one.
size_t first_jump(const std::vector<float>& v) {
  // The exact comparison works because a float holds whole numbers up to 2^24 exactly, far above
  // the frames used here. Without a jump the result is the size of the vector.
  for (size_t i = 1; i < v.size(); ++i)
    if (v[i] != v[i - 1] + 1.0f) return i;
  return v.size();
}

// ---- The output callback, driven directly ----

struct CallbackCase {
  std::string name;
  uint64_t ring_frames;  // frames 0.. of a ramp waiting in the ring
  bool playing;
  bool ended;
  // In source frames counted from the start of the recording, while the frame counts here are
  // device frames. The test sets the base to 100, so 100 + 37 is 37 source frames ahead.
  uint64_t stop_at;
  double ratio;
  uint64_t buffer_frames;
  uint64_t expect_frames;  // taken from the ring
  bool expect_playing;
  uint64_t expect_stop_at;
};

TEST(OutputCallback, PausesStopsAndEnds) {
  // A stop point is rounded up to whole device frames: 30 source frames at a ratio of 0.91875 are
  // 32.65 device frames, so 33 are played. Reaching it stops playback and resets it to kFrameMax;
  // running dry before it leaves both as they were. An empty ring ends playback only when the
  // source has ended.
  const std::vector<CallbackCase> cases = {
      {"paused: silence, nothing moves", 1000, false, false, kFrameMax, 1.0, 256, 0, false, kFrameMax},
      {"plain playback", 1000, true, false, kFrameMax, 1.0, 256, 256, true, kFrameMax},
      {"stop point inside the buffer", 1000, true, false, 100 + 37, 1.0, 256, 37, false, kFrameMax},
      {"stop point at another rate", 1000, true, false, 100 + 30, 0.91875, 256, 33, false, kFrameMax},
      {"stop point already passed", 1000, true, false, 50, 1.0, 256, 0, false, kFrameMax},
      {"stop point beyond what the ring holds", 20, true, false, 100 + 37, 1.0, 256, 20, true, 100 + 37},
      {"underrun before the end", 100, true, false, kFrameMax, 1.0, 256, 100, true, kFrameMax},
      {"the end of the source", 100, true, true, kFrameMax, 1.0, 256, 100, false, kFrameMax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t ch = 2;
    auto shared = std::make_shared<PlayerShared>();
    // The ring counts samples, not frames, hence the factor for the channels.
    auto ring = std::make_shared<Ring>(4096 * ch);
    std::vector<float> samples;
    // The second channel is the first one negated, so swapped or shifted channels would be
    // noticed.
    for (uint64_t f = 0; f < c.ring_frames; ++f) samples.insert(samples.end(), {ramp_value(f), -ramp_value(f)});
    ring->put(samples.data(), samples.size());
    shared->base = 100;
    shared->ratio = c.ratio;
    shared->playing = c.playing;
    shared->ended = c.ended;
    shared->stop_at = c.stop_at;
    OutputCallback callback(shared, ring, ch);
    // Filled with a value that is neither sound nor silence, so a sample the callback forgot to
    // write fails the comparison below.
    std::vector<float> buffer(c.buffer_frames * ch, 7.0f);
    callback(buffer.data(), buffer.size());

    EXPECT_EQ(shared->played.load(), c.expect_frames);
    EXPECT_EQ(ring->available(), (c.ring_frames - c.expect_frames) * ch);
    for (uint64_t f = 0; f < c.buffer_frames; ++f) {
      // Past the frames taken, the buffer must hold silence; -want is then -0.0, which compares
      // equal to 0.
      float want = f < c.expect_frames ? ramp_value(f) : 0.0f;
      ASSERT_EQ(buffer[f * ch], want) << "frame " << f;
      ASSERT_EQ(buffer[f * ch + 1], -want) << "frame " << f;
    }
    EXPECT_EQ(shared->playing.load(), c.expect_playing);
    EXPECT_EQ(shared->stop_at.load(), c.expect_stop_at);
  }
}

TEST(OutputCallback, FlushDropsTheOldPositionBeforePlaying) {
  auto shared = std::make_shared<PlayerShared>();
  auto ring = std::make_shared<Ring>(1024);
  std::vector<float> old(600, 5.0f);
  ring->put(old.data(), old.size());
  shared->ratio = 1.0;
  shared->playing = true;
  // Frames played since the old position. A flush has to reset them together with the ring, or the
  // new position would be reported 4000 device frames too far.
  shared->played = 4000;
  shared->flush = true;
  OutputCallback callback(shared, ring, 1);
  std::vector<float> buffer(128, 7.0f);
  callback(buffer.data(), buffer.size());
  EXPECT_EQ(buffer, std::vector<float>(128, 0.0f));
  EXPECT_EQ(ring->available(), 0u);
  EXPECT_EQ(shared->played.load(), 0u);
  EXPECT_FALSE(shared->flush.load());
  EXPECT_TRUE(shared->playing.load()) << "an underrun after a seek does not stop playback";
}

// ---- Converter ----

TEST(Converter, ResamplingIsContinuousAcrossChunks) {
  Converter conv;
  // Source frames per output frame, 0.91875 here.
  conv.step = 44100.0 / 48000.0;
  conv.channels = 1;
  std::vector<float> out;
  // The chunks of a single frame make the interpolation reach across chunk boundaries. The 3009
  // frames in total give ceil(3008 / 0.91875) = 3275 output frames, the last at source frame
  // 3007.99.
  const std::vector<uint64_t> chunk_sizes = {1, 1500, 7, 1500, 1};
  uint64_t pos = 0;
  for (uint64_t n : chunk_sizes) {
    auto in = ramp(pos, pos + n);
    conv.convert(in.data(), n, 1, out);
    pos += n;
  }
  // Output frame n is source frame n × step, up to the last decoded frame.
  ASSERT_EQ(out.size(), static_cast<size_t>(std::ceil((pos - 1) / conv.step)));
  for (size_t n = 0; n < out.size(); ++n)
    ASSERT_NEAR(out[n], 1.0 + static_cast<double>(n) * conv.step, 1e-3) << "frame " << n;
}

// ---- The player ----

TEST(Player, NothingHappensBeforeALoad) {
  Rig rig;
  EXPECT_EQ(rig.p().position(), 0u);
  EXPECT_FALSE(rig.p().is_playing());
  EXPECT_FALSE(rig.p().is_loaded());
  // An excerpt of -1 and a loop over 100 frames would both be heard if the player remembered them
  // from before the load. Skips differ: they are kept for the next load.
  auto samples = std::make_shared<std::vector<float>>(48000, -1.0f);
  rig.p().play();
  rig.p().toggle();
  rig.p().set_preview(samples, 0);
  rig.p().select_side(true);
  rig.p().set_loop(FrameRange{0, 100});
  ASSERT_TRUE(rig.load());
  EXPECT_FALSE(rig.p().is_playing());
  EXPECT_EQ(rig.p().position(), 0u);
  rig.p().play();
  ASSERT_TRUE(rig.hear(500));
  EXPECT_EQ(rig.first_channel(), ramp(0, rig.heard.size())) << "side A, no loop";
  EXPECT_FALSE(rig.p().take_error());
}

TEST(Player, PausedStreamIsSilentAndDoesNotAdvance) {
  Rig rig;
  ASSERT_TRUE(rig.load());
  // 50 buffers of 1024 frames are 51200, more than the whole recording, so a paused player that
  // still advanced would be noticed.
  for (int i = 0; i < 50; ++i) rig.pump(1024);
  EXPECT_TRUE(rig.heard.empty());
  EXPECT_EQ(rig.p().position(), 0u);
  rig.p().play();
  ASSERT_TRUE(rig.hear(3000));
  rig.p().toggle();
  ASSERT_TRUE(rig.pump_until([&] { return !rig.p().is_playing(); }, "the pause"));
  const uint64_t paused_at = rig.p().position();
  const size_t heard = rig.heard.size();
  for (int i = 0; i < 50; ++i) rig.pump(1024);
  EXPECT_EQ(rig.heard.size(), heard);
  EXPECT_EQ(rig.p().position(), paused_at);
  // Playback began at frame 0 with equal rates, so the number of frames heard is also the frame to
  // come next.
  EXPECT_EQ(paused_at, heard) << "the position is the next frame to be heard";
  rig.p().play();
  ASSERT_TRUE(rig.hear(heard + 3000));
  EXPECT_EQ(rig.first_channel(), ramp(0, rig.heard.size())) << "resumes where it paused";
}

// A pause that reaches the player just after a play range ended by itself
// leaves it stopped, where a toggle would start it again.
TEST(Player, APauseOnlyEverStops) {
  Rig rig;
  ASSERT_TRUE(rig.load());
  rig.p().play_range(0, 1000);
  ASSERT_TRUE(rig.play_to_stop());
  rig.p().pause();
  rig.p().seek(2000);  // handled after the pause
  // Commands are handled in order, so once the seek shows in the position, the pause has been
  // handled as well.
  ASSERT_TRUE(rig.pump_until([&] { return rig.p().position() == 2000; }, "the seek"));
  const size_t heard = rig.heard.size();
  for (int i = 0; i < 50; ++i) rig.pump(1024);
  EXPECT_FALSE(rig.p().is_playing());
  EXPECT_EQ(rig.heard.size(), heard);

  rig.p().play();
  ASSERT_TRUE(rig.hear(heard + 1000));
  rig.p().pause();
  EXPECT_TRUE(rig.pump_until([&] { return !rig.p().is_playing(); }, "the pause"));
}

TEST(Player, EqualRatesPassThroughBitForBitAndStopAtTheEnd) {
  // The device's range includes 44100 Hz, so the stream opens at the recording's rate and the
  // samples can be compared without tolerance.
  Rig rig(hand_pumped(), {{"ramp", spec(2, 44100, 10000)}});
  ASSERT_TRUE(rig.load("ramp"));
  EXPECT_EQ(rig.out->running_config(), (OutputConfig{2, 44100, SampleFormat::F32}));
  rig.p().play();
  ASSERT_TRUE(rig.play_to_stop());
  ASSERT_EQ(rig.heard.size(), 10000u);
  for (uint64_t f = 0; f < 10000; ++f) {
    ASSERT_EQ(rig.heard[f][0], ramp_value(f, 0));
    ASSERT_EQ(rig.heard[f][1], ramp_value(f, 1));
  }
  EXPECT_EQ(rig.p().position(), 10000u);

  rig.heard.clear();
  rig.p().play();
  ASSERT_TRUE(rig.hear(100));
  EXPECT_EQ(rig.heard[0][0], ramp_value(0)) << "play after the end starts over";
}

TEST(Player, PlayRangeStopsAtItsStopPointAndPlayContinuesFromThere) {
  struct Case {
    const char* name;
    uint32_t source_rate;
    uint64_t expect_frames;  // device frames heard
  };
  // At 44.1 kHz on 48 kHz the 500 source frames need 500 / 0.91875 = 544.2 device frames, so 545
  // are heard.
  for (const Case& c : {Case{"same rate", 48000, 500}, Case{"44.1 kHz on 48 kHz", 44100, 545}}) {
    SCOPED_TRACE(c.name);
    Rig rig(only_rate(48000), {{"ramp", spec(1, c.source_rate, 48000)}});
    ASSERT_TRUE(rig.load("ramp"));
    rig.p().play_range(1000, 1500);
    ASSERT_TRUE(rig.play_to_stop());
    EXPECT_EQ(rig.heard.size(), c.expect_frames);
    EXPECT_EQ(rig.heard.front()[0], ramp_value(1000));
    // The position is the stop point itself, although 545 device frames at that ratio cover 500.7
    // source frames.
    EXPECT_EQ(rig.p().position(), 1500u);
    const size_t seeks = rig.log->seek_count();
    rig.heard.clear();
    rig.p().play();
    ASSERT_TRUE(rig.hear(10));
    EXPECT_EQ(rig.log->seek_count(), seeks) << "no restart from 0 after a stop point";
    // Playback goes on from that fraction of a frame, hence a tolerance of one frame.
    EXPECT_NEAR(rig.heard.front()[0], ramp_value(1500), 1.0);
  }
}

TEST(Player, ResamplesToADeviceThatOffersOnlyItsOwnRate) {
  Rig rig(only_rate(48000), {{"ramp", spec(1, 44100, 44100)}});
  ASSERT_TRUE(rig.load("ramp"));
  EXPECT_EQ(rig.out->running_config(), (OutputConfig{2, 48000, SampleFormat::F32}));
  rig.p().play();
  ASSERT_TRUE(rig.hear(20000));
  const double step = 0.91875;
  for (size_t n = 0; n < 20000; ++n) {
    ASSERT_NEAR(rig.heard[n][0], 1.0 + static_cast<double>(n) * step, 0.01) << "device frame " << n;
    ASSERT_EQ(rig.heard[n][1], rig.heard[n][0]) << "a mono recording plays on both channels";
  }
}

TEST(Player, MapsChannelsToTheDevice) {
  struct Case {
    uint16_t source;
    uint16_t device;
    std::vector<float> first_frame;
  };
  // Mono is copied to both stereo channels. Otherwise channels map by index: surplus source
  // channels are dropped, not mixed, so stereo on a mono device gives 1.0 and not 1.125, and
  // surplus device channels stay silent.
  const std::vector<Case> cases = {
      {1, 2, {1.0f, 1.0f}},
      {2, 1, {1.0f}},
      {2, 2, {1.0f, 1.25f}},
      {2, 3, {1.0f, 1.25f, 0.0f}},
      {3, 2, {1.0f, 1.25f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + " channels on " + std::to_string(c.device));
    Rig rig(hand_pumped({{c.device, 8000, 192000, SampleFormat::F32}}), {{"ramp", spec(c.source, 48000, 48000)}});
    ASSERT_TRUE(rig.load());
    rig.p().play();
    ASSERT_TRUE(rig.hear(100));
    EXPECT_EQ(rig.heard[0], c.first_frame);
    // Frame 99 lies 99 above frame 0 in every channel that carries sound; silent channels stay at
    // 0.
    std::vector<float> frame_99 = c.first_frame;
    for (float& v : frame_99)
      if (v != 0.0f) v += 99.0f;
    EXPECT_EQ(rig.heard[99], frame_99);
  }
}

TEST(Player, ChoosesTheOutputConfiguration) {
  const ConfigRange mono{1, 8000, 192000, SampleFormat::F32};
  const ConfigRange stereo_4x{2, 44100, 48000, SampleFormat::F32};
  const ConfigRange six{6, 8000, 192000, SampleFormat::F32};
  const ConfigRange three{3, 8000, 192000, SampleFormat::F32};
  const ConfigRange stereo_i16{2, 8000, 192000, SampleFormat::I16};
  const ConfigRange none{0, 8000, 192000, SampleFormat::F32};
  struct Case {
    const char* name;
    std::vector<ConfigRange> ranges;
    uint32_t source_rate;
    OutputConfig expect;
  };
  // A range counts if it is float, has channels and holds the recording's rate; among those the
  // channel count nearest to 2 wins. 22050 Hz is outside the stereo range, so mono, at distance 1,
  // beats six channels at distance 4. If none is left, the device's default of 48 kHz stereo is
  // used and the recording is resampled.
  const std::vector<Case> cases = {
      {"closest to two channels", {mono, stereo_4x, six}, 44100, {2, 44100}},
      {"only the ranges holding the rate", {mono, stereo_4x, six}, 22050, {1, 22050}},
      {"a tie goes to the first", {mono, three}, 32000, {1, 32000}},
      {"no float range: the default", {stereo_i16}, 44100, {2, 48000}},
      {"a range without channels is unusable", {none}, 44100, {2, 48000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(hand_pumped(c.ranges), {{"ramp", spec(1, c.source_rate, 48000)}});
    ASSERT_TRUE(rig.load());
    EXPECT_EQ(rig.out->running_config(), c.expect);
  }
}

TEST(Player, AFailedLoadReportsItsErrorOnceAndLeavesNothingOpen) {
  auto device = [](auto change) {
    // An empty list of ranges makes the player turn to the default configuration, which several of
    // the cases then break.
    NullOutputOptions o = hand_pumped({});
    change(o);
    return o;
  };
  struct Case {
    const char* name;
    NullOutputOptions device;
    RampSpec source;
    std::string file;
    std::string expect;
  };
  const std::vector<Case> cases = {
      {"missing file", hand_pumped(), {}, "absent", "opening absent: No such file or directory (os error 2)"},
      {"no device", device([](auto& o) { o.present = false; }), {}, "ramp", "no audio output device"},
      {"listing fails", device([](auto& o) { o.fail_configs = "busy"; }), {}, "ramp", "querying output configs: busy"},
      {"no default", device([](auto& o) { o.default_config.reset(); }), {}, "ramp",
       "no default output config: the device has no default configuration"},
      {"default not float", device([](auto& o) { o.default_config->format = SampleFormat::I16; }), {}, "ramp",
       "output device has no f32 format"},
      {"default without channels", device([](auto& o) { o.default_config->channels = 0; }), {}, "ramp",
       "the default output config has no channels or a rate of 0"},
      {"stream not built", device([](auto& o) { o.fail_open = "refused"; }), {}, "ramp", "opening audio output: refused"},
      {"stream not started", device([](auto& o) { o.fail_start = "stuck"; }), {}, "ramp",
       "starting audio output: stuck"},
      {"source without channels", hand_pumped(), spec(0, 48000, 48000), "ramp", "the recording has no channels"},
      {"source at rate 0", hand_pumped(), spec(1, 0, 48000), "ramp", "the recording has a sample rate of 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NullOutputOptions options = c.device;
    // A working recording first: the failed load must close it all the same.
    bool good_first = options.present && !options.fail_configs && !options.fail_open && !options.fail_start &&
                      options.default_config && options.default_config->format == SampleFormat::F32 &&
                      options.default_config->channels > 0;
    Rig rig(options, {{"ramp", c.source}, {"good", {}}});
    if (good_first) {
      ASSERT_TRUE(rig.load("good"));
    }
    rig.p().load(c.file, nullptr, 1000);
    std::optional<std::string> error;
    // Taking the error clears it, so the condition has to keep the value it receives.
    ASSERT_TRUE(rig.pump_until([&] { return (error = rig.p().take_error()).has_value(); }, "the error"));
    EXPECT_EQ(*error, c.expect);
    EXPECT_FALSE(rig.p().take_error()) << "an error is taken once";
    // These checks do not wait, so the player has to close the stream and the source before it
    // publishes the error.
    EXPECT_FALSE(rig.p().is_loaded());
    EXPECT_EQ(rig.p().position(), 0u);
    EXPECT_EQ(rig.out->open_streams(), 0u);
    EXPECT_EQ(rig.log->sources_alive(), 0);
  }
}

TEST(Player, WithoutAnyDeviceTheErrorIsPrintedAndPlayingStillWorksLater) {
  ::testing::internal::CaptureStderr();
  std::optional<std::string> error;
  {
    // The braces around the Rig end it before the captured text is read. The wait below just
    // yields, as there is no stream to pump.
    Rig rig([] { NullOutputOptions o; o.present = false; return o; }());
    rig.p().load("ramp", nullptr, 1000);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(error = rig.p().take_error()) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    // Sent with nothing loaded.
    rig.p().play();
    rig.p().seek(10);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "sonivera audio: no audio output device\n");
  EXPECT_EQ(error, "no audio output device");
}

TEST(Player, SkipsJumpOverTheirRanges) {
  Rig rig(hand_pumped(), {{"ramp", spec(1, 48000, 220000)}});
  rig.p().set_skips({{100000, 200000}});
  ASSERT_TRUE(rig.load("ramp"));
  ASSERT_TRUE(rig.seek(90000));
  rig.p().play();
  ASSERT_TRUE(rig.hear(15000));
  auto heard = rig.first_channel();
  size_t jump = first_jump(heard);
  // Starting at 90000, exactly 10000 frames are heard before the skip at 100000.
  ASSERT_EQ(jump, 10000u);
  EXPECT_EQ(heard.front(), ramp_value(90000));
  EXPECT_EQ(heard[jump - 1], ramp_value(99999));
  EXPECT_EQ(heard[jump], ramp_value(200000));
  // After the jump there is no second one: the rest runs on from 200000 without a gap.
  EXPECT_EQ(first_jump(std::vector<float>(heard.begin() + jump, heard.end())), heard.size() - jump);
}

TEST(Player, SkipRangesAtTheStartAndTheEnd) {
  struct Case {
    const char* name;
    std::vector<FrameRange> skips;
    uint64_t first;  // first frame heard
    uint64_t last;   // last frame heard
  };
  const std::vector<Case> cases = {
      {"a skip holding the start jumps at once", {{0, 3000}}, 3000, 19999},
      {"a skip to the end stops there", {{5000, 20000}}, 0, 4999},
      {"a skip beyond the end stops at the end", {{5000, kFrameMax}}, 0, 4999},
      {"empty and inverted ranges skip nothing", {{5000, 5000}, {7500, 7000}}, 0, 19999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(hand_pumped(), {{"ramp", spec(1, 48000, 20000)}});
    rig.p().set_skips(c.skips);  // before the load: still applies
    ASSERT_TRUE(rig.load("ramp"));
    rig.p().play();
    ASSERT_TRUE(rig.play_to_stop());
    auto heard = rig.first_channel();
    EXPECT_EQ(heard.front(), ramp_value(c.first));
    EXPECT_EQ(heard.back(), ramp_value(c.last));
    EXPECT_EQ(first_jump(heard), heard.size());
    // The position ends at the length of the recording in each case, even where the last 15000
    // frames were skipped.
    EXPECT_EQ(rig.p().position(), 20000u);
  }
}

// Interpolated output never reaches the last frame decoded before a skip, so
// the heard position can stop just short of the skip's start.
TEST(Player, SkipsFireAtEitherResamplingDirection) {
  for (auto [source, device] : {std::pair{44100u, 48000u}, std::pair{48000u, 44100u}}) {
    SCOPED_TRACE(std::to_string(source) + " Hz on " + std::to_string(device) + " Hz");
    Rig rig(only_rate(device), {{"ramp", spec(1, source, 60000)}});
    rig.p().set_skips({{20000, 30000}});
    ASSERT_TRUE(rig.load("ramp"));
    ASSERT_TRUE(rig.seek(15000));
    rig.p().play();
    ASSERT_TRUE(rig.pump_until([&] { return !rig.heard.empty() && rig.heard.back()[0] > ramp_value(35000); },
                               "playback past the skip"));
    auto heard = rig.first_channel();
    // Neighbouring values differ by about 0.92 or 1.09 when resampled, so a step of 100 can only
    // be the skip.
    size_t jump = 1;
    while (jump < heard.size() && heard[jump] - heard[jump - 1] < 100.0f) ++jump;
    ASSERT_LT(jump, heard.size());
    EXPECT_GT(heard[jump - 1], ramp_value(19990));
    EXPECT_LT(heard[jump - 1], ramp_value(20000));
    // Exact in spite of the resampling: the first output frame after a jump falls on the first
    // source frame, with nothing blended in from before the skip.
    EXPECT_EQ(heard[jump], ramp_value(30000));
  }
}

TEST(Player, LoopsStartOverAtTheirStart) {
  struct Case {
    const char* name;
    FrameRange region;
    uint64_t last_before;  // at least this frame is heard before the jump back
  };
  // The second region reaches past the 10000 frames of the recording, so its loop has to turn back
  // at the end of the source instead of at its own end.
  const std::vector<Case> cases = {
      {"inside the recording", {1000, 3000}, 2999},
      {"beyond the end", {8000, 12000}, 9999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(hand_pumped(), {{"ramp", spec(1, 48000, 10000)}});
    ASSERT_TRUE(rig.load("ramp"));
    rig.p().set_loop(c.region);
    ASSERT_TRUE(rig.seek(c.region.start));
    rig.p().play();
    ASSERT_TRUE(rig.pump_until(
        [&] {
          auto v = rig.first_channel();
          // Without a jump first_jump returns the size, which keeps the condition false; the 10
          // frames make sure that playback really went on after it.
          return first_jump(v) + 10 < v.size();
        },
        "the jump back"));
    auto heard = rig.first_channel();
    size_t jump = first_jump(heard);
    EXPECT_EQ(heard.front(), ramp_value(c.region.start));
    EXPECT_GE(heard[jump - 1], ramp_value(c.last_before));
    EXPECT_EQ(heard[jump], ramp_value(c.region.start));
    EXPECT_TRUE(rig.p().is_playing());
  }
}

TEST(Player, SwitchesBetweenTheRecordingAndTheExcerptAtTheSameFrame) {
  // Wide enough for every round below, even when a pause lands late.
  const uint64_t start = 20000, length = 300000;
  auto excerpt = std::make_shared<std::vector<float>>();
  // The excerpt is the recording negated: the sign tells which side is heard, the magnitude which
  // frame.
  for (uint64_t f = start; f < start + length; ++f) excerpt->push_back(-ramp_value(f));
  Rig rig(hand_pumped(), {{"ramp", spec(1, 48000, 400000)}});
  ASSERT_TRUE(rig.load("ramp"));
  rig.p().set_preview(excerpt, start);
  ASSERT_TRUE(rig.seek(30000));

  // Plays a while, pauses, and returns the frame to be heard next.
  auto play_then_pause = [&](float expect_first) {
    rig.heard.clear();
    rig.p().play();
    EXPECT_TRUE(rig.hear(2000));
    rig.p().toggle();
    EXPECT_TRUE(rig.pump_until([&] { return !rig.p().is_playing(); }, "the pause"));
    // A timeout has already been reported, and front() on an empty vector would be undefined.
    if (rig.heard.empty()) return uint64_t{0};
    EXPECT_EQ(rig.heard.front()[0], expect_first);
    // The value of a frame is its number plus one, so the last value heard equals the next frame:
    // frame 31999 has the value 32000, and the position is 32000.
    EXPECT_EQ(std::fabs(rig.heard.back()[0]), static_cast<float>(rig.p().position()));
    return rig.p().position();
  };

  rig.p().select_side(true);
  rig.p().select_side(true);  // already on side B: nothing
  uint64_t p = play_then_pause(-ramp_value(30000));

  const size_t seeks = rig.log->seek_count();
  rig.p().select_side(false);
  rig.p().select_side(false);  // already on side A: nothing
  p = play_then_pause(ramp_value(p));
  // The second select_side(false) must not seek again, since each seek throws away what is
  // buffered.
  EXPECT_EQ(rig.log->seek_count(), seeks + 1) << "one switch, one seek";

  rig.p().select_side(true);
  p = play_then_pause(-ramp_value(p));
  rig.p().set_preview(nullptr, 0);  // ends the comparison: back to side A
  // Just two seeks since the first pause: going to the excerpt needs none in the source, while
  // each return to side A needs one. The last must go to the frame where side B paused.
  ASSERT_TRUE(rig.pump_until([&] { return rig.log->seek_count() == seeks + 2; }, "the return to side A"));
  EXPECT_EQ(rig.log->last_seek(), p);
  play_then_pause(ramp_value(p));
  rig.p().select_side(true);  // no excerpt any more
  play_then_pause(ramp_value(rig.p().position()));
}

// The whole recording fits in the ring, so the source has ended before the
// seek; the callback emptying the ring must not take that for the end.
TEST(Player, SeekingWhileTheLastPartPlaysKeepsPlaying) {
  Rig rig(hand_pumped(), {{"ramp", spec(1, 48000, 10000)}});
  ASSERT_TRUE(rig.load("ramp"));
  rig.p().play();
  ASSERT_TRUE(rig.hear(1000));
  rig.p().seek(0);
  // The jump back to frame 0 is followed by at least 1000 more frames, enough to show that
  // playback did not stop at the flush.
  ASSERT_TRUE(rig.pump_until(
      [&] {
        auto v = rig.first_channel();
        return first_jump(v) + 1000 < v.size();
      },
      "playback from the new position"));
  auto heard = rig.first_channel();
  EXPECT_EQ(heard[first_jump(heard)], ramp_value(0));
  EXPECT_TRUE(rig.p().is_playing());
}

// Nothing pumps the device while the seek is pending, so the callback cannot answer the flush
// request. The thread has to give up after a while, at least 0.2 s here, and go ahead with the
// seek.
TEST(Player, SeekOnAStalledDeviceReturnsAfterTheHandshakeTimeout) {
  Rig rig(hand_pumped(), {{"ramp", spec(1, 48000, 100000)}});
  ASSERT_TRUE(rig.load("ramp"));
  // Two reads mean the first chunk already sits in the ring.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (rig.log->read_count() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  ASSERT_GE(rig.log->read_count(), 2u);

  auto started = std::chrono::steady_clock::now();
  rig.p().seek(5000);
  while (rig.log->seek_count() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(rig.log->last_seek(), 5000u);
  EXPECT_GE(secs, 0.2);
  EXPECT_LT(secs, 2.0);

  rig.p().play();
  ASSERT_TRUE(rig.hear(100));
  EXPECT_EQ(rig.heard.front()[0], ramp_value(5000)) << "the thread emptied the ring itself";
}

TEST(Player, SeeksClampToTheEndAndReportTheirFailure) {
  Rig rig(hand_pumped(), {{"ramp", spec(1, 48000, 10000)}, {"stuck", failing(spec(1, 48000, 10000), std::nullopt, true)}});
  ASSERT_TRUE(rig.load("ramp"));
  ASSERT_TRUE(rig.seek(50000));
  // The log holds the frame as the source received it, so the player itself clamped 50000 to the
  // length.
  EXPECT_EQ(rig.log->last_seek(), 10000u);
  EXPECT_EQ(rig.p().position(), 10000u);

  ASSERT_TRUE(rig.load("stuck"));
  // Returns although the seek fails, because the source logs it first.
  ASSERT_TRUE(rig.seek(100));
  std::optional<std::string> error;
  ASSERT_TRUE(rig.pump_until([&] { return (error = rig.p().take_error()).has_value(); }, "the error"));
  EXPECT_EQ(*error, "seek failed: ramp cannot seek");
  // Unlike a failed load, a failed seek leaves the recording open.
  EXPECT_TRUE(rig.p().is_loaded());
}

TEST(Player, ADecodeErrorIsPrintedAndEndsPlaybackWhenTheRingRunsDry) {
  Rig rig(hand_pumped(), {{"ramp", failing(spec(1, 48000, 20000), 5000, false)}});
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(rig.load("ramp"));
  rig.p().play();
  ASSERT_TRUE(rig.play_to_stop());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "sonivera audio: decode error: decoding: ramp broke\n");
  // The 5000 frames decoded before the error are still played in full.
  EXPECT_EQ(rig.first_channel(), ramp(0, 5000));
  // Decode errors go to standard error and are not handed to the caller as load errors are.
  EXPECT_FALSE(rig.p().take_error());
}

TEST(Player, StreamErrorsArePrintedOnly) {
  Rig rig;
  ASSERT_TRUE(rig.load());
  rig.p().play();
  ASSERT_TRUE(rig.hear(100));
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(rig.out->report_error("device unplugged"));
  // Read without waiting, so the message has to be printed by the time report_error returns.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "sonivera audio: stream error: device unplugged\n");
  EXPECT_TRUE(rig.p().is_playing());
  EXPECT_FALSE(rig.p().take_error());
}

TEST(Player, UnloadClosesTheRecordingAndKeepsTheSkips) {
  Rig rig;
  rig.p().set_skips({{0, 2000}});
  ASSERT_TRUE(rig.load("ramp"));
  rig.p().play();
  ASSERT_TRUE(rig.hear(100));
  rig.p().unload();
  // The length is reset last.
  ASSERT_TRUE(rig.pump_until([&] { return !rig.p().is_loaded() && rig.p().position() == 0; }, "the unload"));
  EXPECT_FALSE(rig.p().is_playing());
  EXPECT_EQ(rig.out->open_streams(), 0u);
  EXPECT_EQ(rig.log->sources_alive(), 0);

  // Clears what was heard before the unload; the second load must start at frame 2000 again
  // without another set_skips call.
  rig.heard.clear();
  ASSERT_TRUE(rig.load("ramp"));
  rig.p().play();
  ASSERT_TRUE(rig.hear(100));
  EXPECT_EQ(rig.heard.front()[0], ramp_value(2000));
}

// Below about 13.7 kHz the ring holds fewer than 4096 frames.
TEST(Player, PlaysAtLowSampleRates) {
  // The device offers mono at the recording's own 8 kHz, so every frame must come through
  // unchanged and in order, whatever the size of the ring.
  Rig rig(only_rate(8000, 1), {{"ramp", spec(1, 8000, 20000)}});
  ASSERT_TRUE(rig.load("ramp"));
  rig.p().play();
  ASSERT_TRUE(rig.play_to_stop());
  EXPECT_EQ(rig.first_channel(), ramp(0, 20000));
}

// The one wall-clock test: a real recording through the decoder, on a null
// device that keeps its own time.
TEST(Player, PlaysATwoSecondRecordingInTwoSeconds) {
  testing::TempDir dir;
  auto wav = testing::tone_wav(dir / "tone.wav", 2.0, 2, 44100);
  auto out = NullOutput::create();
  // Uses the real open_source as opener, and a null device with default options, which calls back
  // by its own clock, so nothing is pumped here.
  std::optional<Player> player = Player::create({open_source, out->host_factory()});
  using clock = std::chrono::steady_clock;
  auto wait_for = [](const std::function<bool()>& done, double secs) {
    auto until = clock::now() + std::chrono::duration<double>(secs);
    while (!done() && clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
  };
  // 2 seconds at 44.1 kHz are 88200 frames.
  player->load(wav, nullptr, 88200);
  ASSERT_TRUE(wait_for([&] { return player->is_loaded(); }, 10)) << player->take_error().value_or("");
  EXPECT_EQ(out->running_config(), (OutputConfig{2, 44100, SampleFormat::F32}));
  auto started = clock::now();
  player->play();
  // Waits for the start first; otherwise the wait for the end could succeed before playback has
  // begun.
  ASSERT_TRUE(wait_for([&] { return player->is_playing(); }, 10));
  ASSERT_TRUE(wait_for([&] { return !player->is_playing(); }, 10));
  double secs = std::chrono::duration<double>(clock::now() - started).count();
  EXPECT_GT(secs, 1.8);
  // The upper bound is loose because starting, buffering and polling all add to the two seconds.
  EXPECT_LT(secs, 3.0);
  EXPECT_EQ(player->position(), 88200u);
  EXPECT_FALSE(player->take_error());
  // Dropping the handle ends the playback thread, which closes the stream a little later, hence
  // the wait.
  player.reset();
  EXPECT_TRUE(wait_for([&] { return out->open_streams() == 0; }, 10));
}

}  // namespace
}  // namespace sonivera
