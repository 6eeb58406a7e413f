#include "audio/analysis.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/decoder_source.h"
#include "audio/indexed_mp3_source.h"
#include "audio/loudness_meter.h"
#include "audio/mp3_index.h"
#include "audio/peaks.h"

namespace sonivera {
namespace {

constexpr double kSegmentSeconds = 12.0;
// A rate whose blocks share few factors with the buckets and the MP3 frame
// has a longer common multiple than this; such a recording is not cut.
constexpr uint64_t kLongestUnit = uint64_t{1} << 21;
// The meter starts a second before its segment: by then the K-weighting has
// forgotten its silent start, and the 400 ms window is full.
constexpr uint64_t kPrerollBlocks = 10;
// How often the waiting thread asks the cancel check and reports progress.
constexpr auto kPoll = std::chrono::milliseconds(10);
constexpr uint64_t kNoEnd = std::numeric_limits<uint64_t>::max();
// Twelve seconds of any supported recording take more, digital silence in
// FLAC included (about 2 KiB).
constexpr uint64_t kBytesPerSegment = 1024;

// What every worker reads, fixed before the pass.
struct Plan {
  std::filesystem::path path;
  std::shared_ptr<const Mp3Index> mp3;
  uint16_t channels = 1;
  uint32_t rate = 0;
  uint64_t level_hop = 1;
  bool meter = true;       // the meter can measure this rate
  uint64_t length = 0;     // frames per segment; 0: one segment, the whole recording
  size_t count = 1;
  uint64_t preroll = 0;    // frames the meter hears before a segment
  bool check_positions = false;
};

// One segment's share of the analysis, over the frames [k × length,
// (k + 1) × length) or, for the last, to the end.
struct Segment {
  explicit Segment(ScanAccumulator a) : acc(std::move(a)) {}
  ScanAccumulator acc;
  LoudnessMap map;
  uint64_t frames = 0;
  uint64_t packet_bytes = 0;  // of the packets that begin in the segment
  bool source_ended = false;  // the recording ended in the segment (or before it)
  // The decoder refused the data where the segment stopped.
  std::optional<Error> damaged;
  // The container's timestamps disagree with the frames counted: some data
  // was dropped, and a seek would not land where the count says.
  bool misplaced = false;
};

// A worker's decoder, opened at its first segment and sought for each.
struct WorkerSource {
  std::unique_ptr<AudioSource> source;
  DecodeState* state = nullptr;  // of a decoder source: timestamps, packet bytes
  bool fresh = true;             // nothing read or sought yet
};

Result<WorkerSource> open_worker_source(const Plan& plan) {
  WorkerSource ws;
  if (plan.mp3) {
    ws.source = std::make_unique<IndexedMp3Source>(plan.path, plan.mp3);
    return ws;
  }
  auto source = DecoderSource::open(plan.path);
  if (!source) return std::move(source).error();
  auto owned = std::make_unique<DecoderSource>(std::move(*source));
  ws.state = &owned->state();
  ws.source = std::move(owned);
  return ws;
}

// Decodes segment k once for both sides: from the meter's pre-roll on into
// the meter, from the segment's start on also into the accumulator. Errors
// are only the system's and cancellation; the decoder's refusals are kept
// in the segment.
Result<Segment> run_segment(const Plan& plan, size_t k, WorkerSource& ws, std::vector<float>& chunk,
                            const std::function<bool()>& stopped, std::atomic<uint64_t>& done) {
  const uint64_t start = k * plan.length;
  const bool last = k + 1 == plan.count;
  const uint64_t end = last ? kNoEnd : start + plan.length;
  const uint64_t from = start > plan.preroll ? start - plan.preroll : 0;
  Segment seg(ScanAccumulator(plan.channels, plan.level_hop, start));
  std::optional<LoudnessMeter> meter;
  if (plan.meter) {
    auto made = LoudnessMeter::create(plan.channels, plan.rate);
    if (!made) return std::move(made).error();
    meter = std::move(*made);
  }

  // A decoder just opened is at the start already; the index source has no
  // decoder before its first seek.
  if (!ws.fresh || from > 0 || plan.mp3) {
    if (auto st = ws.source->seek(from); !st) {
      if (st.error().os_code() != 0) return std::move(st).error();
      seg.damaged = std::move(st).error();
      return seg;
    }
  }
  ws.fresh = false;

  const uint64_t c = plan.channels;
  uint64_t pos = from;
  while (pos < end) {
    if (stopped()) return Error::cancelled();
    chunk.clear();
    const uint64_t bytes_before = ws.state ? ws.state->packet_bytes() : 0;
    auto more = ws.source->read(chunk);
    // Packet bytes count where the packet's first frame lies, so that each
    // packet counts in one segment, and a packet that decoded to nothing
    // with the next.
    if (ws.state && pos >= start) seg.packet_bytes += ws.state->packet_bytes() - bytes_before;
    if (!more) {
      if (more.error().os_code() != 0) return std::move(more).error();
      seg.damaged = std::move(more).error();
      break;
    }
    if (!*more) {
      seg.source_ended = true;
      break;
    }
    const uint64_t n = chunk.size() / c;
    if (plan.check_positions && ws.state && ws.state->chunk_start() != pos) {
      seg.misplaced = true;
      break;
    }
    const uint64_t inside = std::min(n, end - pos);
    const std::span<const float> heard(chunk.data(), inside * c);
    if (meter) meter->push(heard);
    if (pos + inside > start) {
      const uint64_t before = pos < start ? start - pos : 0;
      seg.acc.push(heard.subspan(before * c));
      seg.frames += inside - before;
      done.fetch_add(inside - before, std::memory_order_relaxed);
    }
    pos += n;
  }
  if (meter) {
    if (last || seg.source_ended) meter->finish();
    seg.map = std::move(*meter).take();
    // The blocks of the pre-roll belong to the segment before.
    const size_t preroll_blocks = static_cast<size_t>((start - from) / seg.map.hop);
    const auto drop = static_cast<std::ptrdiff_t>(std::min(preroll_blocks, seg.map.block_energy.size()));
    seg.map.block_energy.erase(seg.map.block_energy.begin(), seg.map.block_energy.begin() + drop);
    seg.map.peak.erase(seg.map.peak.begin(), seg.map.peak.begin() + drop);
  }
  return seg;
}

// The segments of a plan on a pool of workers. The calling thread waits,
// reports the frames decoded and asks `cancel`; the first failure of the
// system, or a cancellation, stops every worker.
class SegmentPool {
 public:
  SegmentPool(const Plan& plan, unsigned threads, const CancelCheck& cancel,
              std::function<void(uint64_t)> report)
      : plan_(plan), cancel_(cancel), report_(std::move(report)), results_(plan.count) {
    threads_wanted_ = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(plan.count)));
  }

  Result<std::vector<Segment>> run() {
    running_ = 0;
    for (unsigned i = 0; i < threads_wanted_; ++i) {
      try {
        {
          std::lock_guard lock(mutex_);
          ++running_;
        }
        threads_.emplace_back([this] { work(nullptr); });
      } catch (const std::system_error&) {
        std::lock_guard lock(mutex_);
        --running_;
        break;
      }
    }
    bool cancelled = false;
    if (threads_.empty()) {
      // No thread to be had: the work runs here, asking the check itself.
      running_ = 1;
      work(&cancel_);
    } else {
      std::unique_lock lock(mutex_);
      while (running_ > 0) {
        wake_.wait_for(lock, kPoll);
        lock.unlock();
        if (!cancelled && stop_requested(cancel_)) {
          cancelled = true;
          stop_.store(true);
        }
        if (report_) report_(done_.load(std::memory_order_relaxed));
        lock.lock();
      }
    }
    for (auto& t : threads_) t.join();
    if (cancelled) return Error::cancelled();
    if (failure_) return std::move(*failure_);
    if (report_) report_(done_.load(std::memory_order_relaxed));
    std::vector<Segment> segments;
    segments.reserve(results_.size());
    for (auto& r : results_) segments.push_back(std::move(*r));
    return segments;
  }

 private:
  void work(const CancelCheck* cancel_here) {
    WorkerSource ws;
    std::vector<float> chunk;
    chunk.reserve(kReadSamples);
    const std::function<bool()> stopped = [&] {
      return stop_.load(std::memory_order_relaxed) || (cancel_here && stop_requested(*cancel_here));
    };
    while (!stop_.load()) {
      const size_t k = next_.fetch_add(1);
      if (k >= plan_.count) break;
      if (!ws.source) {
        auto opened = open_worker_source(plan_);
        if (!opened) {
          fail(std::move(opened).error());
          break;
        }
        ws = std::move(*opened);
      }
      auto seg = run_segment(plan_, k, ws, chunk, stopped, done_);
      if (!seg) {
        fail(std::move(seg).error());
        break;
      }
      std::lock_guard lock(mutex_);
      results_[k] = std::move(*seg);
      wake_.notify_one();
    }
    std::lock_guard lock(mutex_);
    --running_;
    wake_.notify_one();
  }

  // The first error is the pass's; the workers stopped after it return
  // cancellations, which are not kept.
  void fail(Error e) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::move(e);
    stop_.store(true);
  }

  const Plan& plan_;
  const CancelCheck& cancel_;
  std::function<void(uint64_t)> report_;
  unsigned threads_wanted_ = 1;
  std::vector<std::thread> threads_;

  std::mutex mutex_;
  std::condition_variable wake_;
  unsigned running_ = 0;
  std::vector<std::optional<Segment>> results_;
  std::optional<Error> failure_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> next_{0};
  std::atomic<uint64_t> done_{0};
};

struct Joined {
  DecodedPass pass;
  std::optional<LoudnessMap> map;
  uint64_t packet_bytes = 0;
};

// The segments joined in order. None when they disagree with one another,
// so that only one pass over the whole recording can tell what it holds.
Result<std::optional<Joined>> join_segments(const Plan& plan, std::vector<Segment>& segments) {
  Joined joined;
  if (plan.count == 1) {
    Segment& seg = segments.front();
    // As in the scan pass: refused data before the first frame fails it,
    // later data only shortens it (and the loudness pass fails on it).
    if (seg.damaged && seg.frames == 0) return std::move(*seg.damaged);
    joined.pass.ended_early = seg.damaged.has_value();
    joined.pass.frames = seg.frames;
    joined.packet_bytes = seg.packet_bytes;
    if (plan.meter && !joined.pass.ended_early) joined.map = std::move(seg.map);
    auto [peaks, levels] = std::move(seg.acc).finish();
    joined.pass.peaks = std::move(peaks);
    joined.pass.loudness = std::move(levels);
    return std::optional(std::move(joined));
  }

  ScanAccumulator acc = std::move(segments.front().acc);
  LoudnessMap map = std::move(segments.front().map);
  bool ended = false;
  for (size_t k = 0; k < segments.size(); ++k) {
    Segment& seg = segments[k];
    if (seg.damaged || seg.misplaced) return std::optional<Joined>();
    if (ended) {
      // Past the end of the recording nothing may follow.
      if (seg.frames > 0) return std::optional<Joined>();
      continue;
    }
    const bool last = k + 1 == segments.size();
    if (!last && !seg.source_ended && seg.frames != plan.length) return std::optional<Joined>();
    if (k > 0) {
      acc.join(std::move(seg.acc));
      map.block_energy.insert(map.block_energy.end(), seg.map.block_energy.begin(), seg.map.block_energy.end());
      map.peak.insert(map.peak.end(), seg.map.peak.begin(), seg.map.peak.end());
    }
    joined.pass.frames += seg.frames;
    joined.packet_bytes += seg.packet_bytes;
    ended = seg.source_ended;
  }
  auto [peaks, levels] = std::move(acc).finish();
  joined.pass.peaks = std::move(peaks);
  joined.pass.loudness = std::move(levels);
  if (plan.meter) joined.map = std::move(map);
  return std::optional(std::move(joined));
}

unsigned default_threads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 1 ? cores - 1 : 1;
}

}  // namespace

uint64_t segment_length(uint32_t sample_rate, uint64_t frame_granule, uint64_t wanted) {
  const uint64_t unit = std::lcm(std::lcm(kBucketFrames, std::max<uint64_t>(frame_granule, 1)),
                                 loudness_hop(sample_rate));
  if (unit > kLongestUnit) return 0;
  return std::max<uint64_t>(1, (wanted + unit - 1) / unit) * unit;
}

Result<Analysis> analyze_recording(const std::filesystem::path& path, const ProgressFn& progress,
                                   const CancelCheck& cancel, const AnalysisOptions& options) {
  auto start = begin_scan(path);
  if (!start) return std::move(start).error();
  if (start->no_sound) {
    Analysis silent{std::move(*start->no_sound), {}};
    silent.loudness = LoudnessMap{loudness_hop(silent.scan.info.sample_rate), {}, {}};
    return silent;
  }
  if (progress) progress(kScanProgressStart);

  Plan plan;
  plan.path = path;
  plan.mp3 = start->mp3;
  ScanTrack track;
  CodecFacts codec;
  bool exact = false;
  uint64_t granule = 1;
  if (const auto& mp3 = start->mp3) {
    track = {mp3->channels, mp3->sample_rate, saturating_mul(mp3->offsets.size(), mp3->samples_per_frame)};
    exact = true;
    granule = mp3->samples_per_frame;
  } else {
    auto source = DecoderSource::open(path);
    if (!source) return std::move(source).error();
    const TrackFacts& facts = source->track();
    track = {facts.channels, facts.sample_rate, facts.frames.value_or(0)};
    codec = {facts.codec, facts.pcm_bits};
    exact = source->seeks_exactly();
  }
  plan.channels = track.channels > 0 ? track.channels : 1;
  plan.rate = track.sample_rate;
  plan.level_hop = level_hop(track.sample_rate);
  plan.meter = LoudnessMeter::create(plan.channels, plan.rate).ok();
  plan.preroll = kPrerollBlocks * loudness_hop(plan.rate);

  const uint64_t wanted = options.segment_frames > 0
                              ? options.segment_frames
                              : static_cast<uint64_t>(kSegmentSeconds * static_cast<double>(plan.rate));
  const uint64_t length = exact ? segment_length(plan.rate, granule, wanted) : 0;
  // A declared length (a WAV's data chunk, a FLAC's sample count) may claim
  // anything: at most one segment per KiB of the file is planned. Past the
  // real end a segment is empty, and the last one always reads to the end,
  // so the plan only sets how much runs at once.
  const uint64_t segments =
      length > 0 ? std::min((track.progress_total + length - 1) / length,
                            std::max<uint64_t>(start->bytes / kBytesPerSegment, 1))
                 : 1;
  if (segments > 1) {
    plan.length = length;
    plan.count = static_cast<size_t>(segments);
    plan.check_positions = true;
  }

  ScanProgress reporter(progress, track.progress_total);
  const unsigned threads = options.threads > 0 ? options.threads : default_threads();
  std::optional<Joined> joined;
  while (!joined) {
    SegmentPool pool(plan, threads, cancel, [&](uint64_t done) { reporter.decoded(done); });
    auto segments = pool.run();
    if (!segments) return reading_error(std::move(segments).error(), path);
    auto result = join_segments(plan, *segments);
    if (!result) return reading_error(std::move(result).error(), path);
    joined = std::move(*result);
    if (!joined) {
      // The segments disagree (data the decoder dropped or refused):
      // once more in one pass, which is what the recording holds.
      plan.length = 0;
      plan.count = 1;
      plan.check_positions = false;
    }
  }

  Analysis analysis;
  analysis.segments = plan.count;
  analysis.loudness = std::move(joined->map);
  analysis.scan = scan_of(*start, track, codec, joined->packet_bytes, std::move(joined->pass));
  return analysis;
}

}  // namespace sonivera
