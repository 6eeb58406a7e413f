/*
 * Runs the playback thread: each round of the main loop carries out waiting commands, decodes
 * ahead, then makes the jumps that a loop or a skip calls for. Samples go from the source into
 * `input`, through the Converter into `output`, and on to the ring that the device's callback
 * empties. Jumps go through seek, which drops the old samples before new ones are decoded. The
 * open recording is used without a lock because this thread alone holds it; the callback shares
 * just the ring and the atomics of PlayerShared.
 */
#include "audio/player_thread.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <utility>

namespace sonivera {

namespace {

using namespace std::chrono_literals;

// Decoding ahead waits for this much room (in device frames), so that each
// decode is worth its chunk.
constexpr uint64_t kRefillFrames = 4096;
constexpr auto kIdleWait = 5ms;
constexpr auto kHandshakeTimeout = 250ms;
constexpr auto kHandshakePoll = 500us;
constexpr size_t kReservedSamples = 8192;

// Joins the lambdas in handle into one visitor. A command type that no lambda accepts is a compile
// error.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// clang 14 does not deduce an aggregate's template arguments by itself.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// ---- Converter ----

void Converter::reset() {
  // Frames from before and after a jump must not be blended.
  carry.clear();
  phase = 0.0;
}

// A mono frame goes to all device channels. Otherwise channels match by index: stereo on four
// channels gives a, b, 0, 0, and extra source channels are dropped.
void Converter::map(const float* f, uint64_t len, std::vector<float>& output) const {
  if (len == 1) {
    output.insert(output.end(), channels, f[0]);
    return;
  }
  for (uint64_t j = 0; j < channels; ++j) output.push_back(j < len ? f[j] : 0.0f);
}

// Resamples by linear interpolation; `phase` is the read position in source frames, counted from
// the carry frame if there is one. At step 0.5, mono frames 0 and 1 give 0 and 0.5, and 1 is
// carried; a next chunk holding just 2 gives 1 and 1.5, so chunk borders leave no gap.
void Converter::convert(const float* input, uint64_t frames, uint64_t c, std::vector<float>& output) {
  if (std::fabs(step - 1.0) < 1e-9) {
    for (uint64_t i = 0; i < frames; ++i) map(input + i * c, c, output);
    return;
  }
  // The frame list: the carry frame (the last of the previous chunk), then
  // the chunk's frames.
  const bool has_carry = !carry.empty();
  const uint64_t k = frames + (has_carry ? 1 : 0);
  auto frame_at = [&](uint64_t i) -> std::pair<const float*, uint64_t> {
    if (has_carry) {
      if (i == 0) return {carry.data(), carry.size()};
      return {input + (i - 1) * c, c};
    }
    return {input + i * c, c};
  };
  if (k >= 2) {
    const double last = static_cast<double>(k - 1);
    while (phase < last) {
      const uint64_t i = saturate_cast<uint64_t>(phase);
      const float t = static_cast<float>(phase - static_cast<double>(i));
      const float u = 1.0f - t;
      auto [a, a_len] = frame_at(i);
      auto [b, b_len] = frame_at(i + 1);
      const uint64_t n = std::min(a_len, b_len);
      frame.resize(n);
      for (uint64_t s = 0; s < n; ++s) frame[s] = b[s] * t + a[s] * u;
      map(frame.data(), n, output);
      phase += step;
    }
    // Counts from the new carry frame: at step 2.5, three frames stop the loop at phase 2.5, and
    // the next output lies 0.5 past the carry.
    phase -= last;
    auto [tail, tail_len] = frame_at(k - 1);
    carry.assign(tail, tail + tail_len);
  } else if (k == 1) {
    auto [only, only_len] = frame_at(0);
    carry.assign(only, only + only_len);
  } else {
    carry.clear();
  }
}

// ---- OpenRecording ----

OpenRecording::~OpenRecording() {
  source.reset();
  side_a.reset();
  preview.reset();
  stream.reset();
  ring.reset();
}

bool OpenRecording::drained() const { return ring->available() == 0 && output_pos >= output.size(); }

// ---- PlayerThread ----

PlayerThread::PlayerThread(std::shared_ptr<PlayerShared> shared, PlayerBackends backends)
    : shared_(std::move(shared)), backends_(std::move(backends)) {}

// Zero means that fill_pass has room to decode. Otherwise the thread sleeps on the channel, for at
// most 5 ms, so that the loop and skip checks still run in time.
std::chrono::microseconds PlayerThread::wait_time() const {
  if (!open_ || open_->source_ended || open_->at_skip || open_->ring->free_space() < open_->refill) return kIdleWait;
  return 0us;
}

void PlayerThread::run(Receiver<PlayerCommand>& commands) {
  while (true) {
    const auto wait = wait_time();
    std::optional<PlayerCommand> command = wait.count() > 0 ? commands.recv_for(wait) : commands.try_recv();
    // Looked at only when no command came, so commands sent before the last Player was dropped are
    // still carried out.
    if (!command && commands.closed()) return;
    while (command) {
      handle(std::move(*command));
      command = commands.try_recv();
    }
    if (open_) fill_pass();
    loop_check();
    skip_check();
  }
}

void PlayerThread::close() { open_.reset(); }

// Needs an open recording. A play range has set its stop point by now, so the restart rule does
// not send it back to 0.
void PlayerThread::start_playing() {
  // Restart rule: after the end of the source, play starts over at 0.
  if (open_->source_ended && open_->drained() && shared_->stop_at.load() == kFrameMax) seek(0);
  shared_->playing.store(true);
}

void PlayerThread::handle(PlayerCommand command) {
  PlayerShared& s = *shared_;
  std::visit(
      Overloaded{
          [&](PlayerCommand::Unload&) { unload(); },
          [&](PlayerCommand::Play&) {
            s.stop_at.store(kFrameMax);
            if (open_) start_playing();
          },
          [&](PlayerCommand::Pause&) { s.playing.store(false); },
          [&](PlayerCommand::Toggle&) {
            s.stop_at.store(kFrameMax);
            if (s.playing.load())
              s.playing.store(false);
            else if (open_)
              start_playing();
          },
          [&](PlayerCommand::Seek& c) {
            s.stop_at.store(kFrameMax);
            seek(c.frame);
          },
          [&](PlayerCommand::PlayRange& c) {
            // An earlier stop point must not act on the new position while
            // the seek's handshake runs.
            s.stop_at.store(kFrameMax);
            seek(c.start);
            s.stop_at.store(c.stop);
            if (open_) start_playing();
          },
          [&](PlayerCommand::SetPreview& c) {
            if (!c.samples) select_side(false);
            if (!open_) return;
            if (c.samples)
              open_->preview = std::move(c);
            else
              open_->preview.reset();
          },
          [&](PlayerCommand::SelectSide& c) { select_side(c.b); },
          [&](PlayerCommand::SetLoop& c) {
            if (open_) open_->loop_region = c.region;
          },
          [&](PlayerCommand::SetSkips& c) {
            skips_ = std::move(c.ranges);
            // An empty range would halt decoding at a jump that never comes.
            std::erase_if(skips_, [](const FrameRange& r) { return r.start >= r.end; });
            if (!open_) return;
            // The ring holds samples decoded under the old ranges, so they are dropped by seeking
            // to the heard position. The callback can clear both values at a stop point meanwhile,
            // hence the copies.
            const bool playing = s.playing.load();
            const uint64_t stop_at = s.stop_at.load();
            seek(s.heard_position());
            s.playing.store(playing);
            s.stop_at.store(stop_at);
          },
          [&](PlayerCommand::Load& c) { load(c); },
      },
      command.value);
}

// Moves to `frame`, limited to the recording's length. Raising `flush` asks the callback to empty
// the ring and zero `played`; decoding restarts after that. Whether playback runs, and its stop
// point, are left to the caller.
void PlayerThread::seek(uint64_t frame) {
  if (!open_) return;
  PlayerShared& s = *shared_;
  OpenRecording& o = *open_;
  frame = std::min(frame, s.end.load());
  // Cleared before the flush, so that the callback emptying the ring does
  // not take the old end of the source for the end of playback.
  s.ended.store(false);
  s.played.store(0);
  s.base.store(frame);
  s.flush.store(true);
  const auto started = std::chrono::steady_clock::now();
  // A device that no longer calls back would never lower the flag, so the wait is bounded and the
  // lines below repeat the callback's part.
  while (s.flush.load() && std::chrono::steady_clock::now() - started < kHandshakeTimeout)
    std::this_thread::sleep_for(kHandshakePoll);
  s.flush.store(false);
  o.ring->clear();
  s.played.store(0);
  o.output.clear();
  o.output_pos = 0;
  o.converter.reset();
  o.decode_pos = frame;
  o.source_ended = false;
  o.at_skip = false;
  s.ended.store(false);
  if (Status st = o.source->seek(frame); !st) {
    // Marked as ended, so that fill_pass decodes nothing and the callback stops playback instead
    // of waiting for samples.
    o.source_ended = true;
    s.ended.store(true);
    s.set_error(std::move(st).error().context(player_text::kSeekFailed));
  }
}

// side_a holds the recording's source exactly while the preview plays. Asking for the side already
// in use changes nothing; a real switch seeks to the position heard before it.
void PlayerThread::select_side(bool b) {
  const uint64_t p = shared_->heard_position();
  if (!open_) return;
  OpenRecording& o = *open_;
  if (b) {
    if (o.side_a || !o.preview) return;
    auto preview = std::make_unique<PreviewSource>(o.preview->samples, o.source->channels(), o.preview->start,
                                                   o.source->sample_rate());
    o.side_a = std::move(o.source);
    o.source = std::move(preview);
  } else {
    if (!o.side_a) return;
    o.source.reset();
    o.source = std::move(o.side_a);
  }
  seek(p);
}

// Stops, releases the recording and the stream, and resets the shared state.
void PlayerThread::unload() {
  PlayerShared& s = *shared_;
  s.playing.store(false);
  s.loaded.store(false);
  close();
  s.base.store(0);
  s.played.store(0);
  s.end.store(0);
  s.ended.store(false);
  s.flush.store(false);
}

void PlayerThread::load(PlayerCommand::Load& command) {
  PlayerShared& s = *shared_;
  unload();
  auto opened = open_recording(command);
  if (!opened) {
    // open_recording may have stored the length before the output failed to open.
    s.end.store(0);
    s.set_error(opened.error());
    return;
  }
  open_ = std::move(*opened);
  s.loaded.store(true);
}

// The source is opened before the device is asked for, so a recording that cannot be opened never
// reaches the output. On failure the locals release whatever was opened.
Result<std::unique_ptr<OpenRecording>> PlayerThread::open_recording(const PlayerCommand::Load& command) {
  namespace text = player_text;
  auto source = backends_.open(command.path, command.mp3);
  if (!source) return std::move(source).error();
  // The frame arithmetic divides by both.
  if ((*source)->channels() == 0) return Error(text::kNoChannels);
  const uint32_t r = (*source)->sample_rate();
  if (r == 0) return Error(text::kNoRate);

  uint16_t channels = 0;
  uint32_t rate = 0;
  std::unique_ptr<platform::OutputStream> stream;
  auto ring = std::shared_ptr<Ring>();
  {
    std::unique_ptr<platform::AudioHost> host = backends_.output();
    auto device = host->default_output_device();
    if (!device) return std::move(device).error().context(text::kNoDevice);
    if (!*device) return Error(text::kNoDevice);
    auto ranges = (*device)->supported_configs();
    if (!ranges) return std::move(ranges).error().context(text::kQueryConfigs);
    const platform::ConfigRange* best = nullptr;
    for (const auto& range : *ranges) {
      if (range.format != platform::SampleFormat::F32 || range.channels == 0) continue;
      if (range.min_rate > r || r > range.max_rate) continue;
      // The channel count nearest to two wins; on a tie the range listed first stays.
      if (!best || distance(range.channels, 2) < distance(best->channels, 2)) best = &range;
    }
    // A match runs the device at the source's rate, so the converter only maps channels. The
    // default configuration may need resampling.
    if (best) {
      channels = best->channels;
      rate = r;
    } else {
      auto config = (*device)->default_config();
      if (!config) return std::move(config).error().context(text::kNoDefaultConfig);
      if (config->format != platform::SampleFormat::F32) return Error(text::kNoF32);
      if (config->channels == 0 || config->rate == 0) return Error(text::kBadDefaultConfig);
      channels = config->channels;
      rate = config->rate;
    }
    // 0.3 s at the device rate, in whole frames.
    const uint64_t ring_frames = std::max<uint64_t>(uint64_t{rate} * 3 / 10, 1);
    ring = std::make_shared<Ring>(ring_frames * channels);

    PlayerShared& s = *shared_;
    // Set before the stream opens, because the callback reads these values and divides by the
    // ratio once a stop point is set.
    s.end.store(command.frames);
    s.base.store(0);
    s.played.store(0);
    s.ended.store(false);
    s.ratio.store(static_cast<double>(r) / static_cast<double>(rate));

    auto built = (*device)->open_stream(channels, rate, OutputCallback(shared_, ring, channels), on_stream_error);
    if (!built) return std::move(built).error().context(text::kOpenOutput);
    if (Status st = (*built)->start(); !st) return std::move(st).error().context(text::kStartOutput);
    stream = std::move(*built);
  }  // the host and device are released once the stream runs

  auto o = std::make_unique<OpenRecording>();
  o->stream = std::move(stream);
  o->source = std::move(*source);
  o->ring = std::move(ring);
  o->channels = channels;
  o->converter.channels = channels;
  o->converter.step = shared_->ratio.load();
  o->input.reserve(kReservedSamples);
  o->output.reserve(kReservedSamples);
  // Below about 13.7 kHz the ring holds fewer than 4096 frames; waiting for
  // that much room would never decode anything.
  const uint64_t ring_frames = o->ring->capacity() / channels;
  // At 8000 Hz the ring holds 2400 frames, so decoding waits for room for 1200.
  o->refill = std::min(kRefillFrames, std::max<uint64_t>(ring_frames / 2, 1)) * channels;
  return o;
}

// Moves converted samples into the ring and decodes more only when none are left over. What does
// not fit stays in `output` for the next round.
void PlayerThread::fill_pass() {
  OpenRecording& o = *open_;
  PlayerShared& s = *shared_;
  // A device that drains as fast as the source decodes would keep the pass
  // going for ever and the commands waiting; a ring's worth per pass is what
  // an empty ring needs anyway.
  uint64_t produced = 0;
  while (true) {
    if (o.output_pos < o.output.size()) {
      uint64_t n = std::min<uint64_t>(o.ring->free_space(), o.output.size() - o.output_pos);
      // Whole frames only, or the channels would shift.
      n -= n % o.channels;
      o.ring->put(o.output.data() + o.output_pos, n);
      o.output_pos += n;
      if (o.output_pos < o.output.size()) return;
      continue;
    }
    if (o.source_ended || o.at_skip || o.ring->free_space() < o.refill) return;
    if (produced >= o.ring->capacity()) return;

    std::optional<uint64_t> next_skip;
    // The ranges ascend, so the first one ending after decode_pos decides. If decoding already
    // stands inside it, nothing is read until skip_check jumps.
    for (const auto& range : skips_) {
      if (range.end <= o.decode_pos) continue;
      if (range.start <= o.decode_pos) {
        o.at_skip = true;
        o.skip_end = range.end;
        return;
      }
      next_skip = range.start;
      o.skip_end = range.end;
      break;
    }

    o.input.clear();
    auto more = o.source->read(o.input);
    if (!more) {
      // Only printed, not kept for take_error; what was decoded before still plays out.
      print_audio_line(player_text::kDecodeErrorPrefix, more.error().text());
      o.source_ended = true;
      s.ended.store(true);
      continue;
    }
    if (!*more) {
      // Reached only with `output` fully in the ring, so the callback may trust `ended` together
      // with an empty ring.
      o.source_ended = true;
      s.ended.store(true);
      continue;
    }
    o.output.clear();
    o.output_pos = 0;
    const uint64_t c = o.source->channels();
    const uint64_t frames = o.input.size() / c;
    const uint64_t new_pos = o.decode_pos + frames;
    uint64_t keep = frames;
    // From decode_pos 1000, a chunk of 500 frames with a skip at 1200 keeps 200. decode_pos still
    // moves to 1500, where the source now stands.
    if (next_skip && *next_skip < new_pos) {
      keep = *next_skip - o.decode_pos;
      o.at_skip = true;
    }
    o.decode_pos = new_pos;
    o.converter.convert(o.input.data(), keep, c, o.output);
    produced += o.output.size();
  }
}

void PlayerThread::loop_check() {
  if (!open_ || !open_->loop_region) return;
  PlayerShared& s = *shared_;
  const FrameRange region = *open_->loop_region;
  // When the region reaches the recording's end, the heard position may never get to region.end.
  // The callback has then stopped playback, so it is switched on again here.
  if (s.stop_at.load() == kFrameMax && !s.playing.load() && open_->source_ended && open_->drained()) {
    // The loop ran into the end of the source: start over.
    seek(region.start);
    s.playing.store(true);
  } else if (s.playing.load() && s.heard_position() >= region.end) {
    seek(region.start);
  }
}

void PlayerThread::skip_check() {
  if (!open_ || !shared_->playing.load() || skips_.empty()) return;
  PlayerShared& s = *shared_;
  const uint64_t p = s.heard_position();
  std::optional<uint64_t> target;
  for (const auto& range : skips_) {
    if (range.start <= p && p < range.end) {
      target = range.end;
      break;
    }
  }
  // Interpolated output never reaches the last decoded frame, so the heard
  // position can rest just short of the skip's start: once everything before
  // it has been heard, jump all the same.
  if (!target && open_->at_skip && open_->drained()) target = open_->skip_end;
  if (!target) return;
  // Kept across the seek, so that a play range still stops where it was asked to.
  const uint64_t stop_at = s.stop_at.load();
  seek(*target);
  s.stop_at.store(stop_at);
  // A skip that runs to the end of the recording ends playback.
  if (*target >= s.end.load()) s.playing.store(false);
}

void audio_thread_main(Receiver<PlayerCommand> commands, std::shared_ptr<PlayerShared> shared,
                       PlayerBackends backends) {
  // A local, so the recording and its stream are released on this thread when run returns.
  PlayerThread state(std::move(shared), std::move(backends));
  state.run(commands);
}

}  // namespace sonivera
