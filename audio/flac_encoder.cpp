#include "audio/flac_encoder.h"

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include "core/byte_order.h"
#include "core/saturate.h"

namespace sonivera {
namespace {

constexpr unsigned kBlockSize = 4096;
constexpr unsigned kMaxLpcOrder = 10;
// Written with an exponent: the encoder parses it with the C library,
// which would read a decimal point according to the locale.
constexpr const char* kApodization = "tukey(4e-1)";
constexpr std::string_view kVendor = "sonivera";

constexpr std::string_view kReading = "reading audio for FLAC";

constexpr uint8_t kStreamInfo = 0;
constexpr uint8_t kVorbisComment = 4;
constexpr uint8_t kLastBlock = 0x80;

struct EncoderDelete {
  void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
};
using Encoder = std::unique_ptr<FLAC__StreamEncoder, EncoderDelete>;

constexpr size_t kSignature = 4;
constexpr size_t kBlockHeader = 4;
// "fLaC" and the STREAMINFO block: the part the encoder fills in when it
// finishes, and the same in its stream and ours.
constexpr size_t kHead = kSignature + kBlockHeader + 34;

void put_block_header(std::vector<uint8_t>& out, uint8_t type, size_t length) {
  out.push_back(type);
  out.push_back(static_cast<uint8_t>(length >> 16));
  out.push_back(static_cast<uint8_t>(length >> 8));
  out.push_back(static_cast<uint8_t>(length));
}

// Our VORBIS_COMMENT block, the last metadata block (the encoder would put
// its own vendor string there).
Result<std::vector<uint8_t>> comment_block(const std::vector<std::string>& comments) {
  std::vector<uint8_t> vc;
  put_le32(vc, static_cast<uint32_t>(kVendor.size()));
  vc.insert(vc.end(), kVendor.begin(), kVendor.end());
  put_le32(vc, static_cast<uint32_t>(comments.size()));
  for (const auto& c : comments) {
    if (c.size() > 0xFFFF'FFFFu) return Error("FLAC output: comment too long");
    put_le32(vc, static_cast<uint32_t>(c.size()));
    vc.insert(vc.end(), c.begin(), c.end());
  }
  if (vc.size() >= (1u << 24)) return Error("FLAC output: comments too long for a metadata block");
  std::vector<uint8_t> block;
  put_block_header(block, kVorbisComment | kLastBlock, vc.size());
  block.insert(block.end(), vc.begin(), vc.end());
  return block;
}

// Streams the encoder's output into the sink with its metadata replaced by
// STREAMINFO and our comment block. The encoder's metadata is held until
// its last block has come; the frames then pass straight through, shifted
// by the difference in metadata length. When the encoder finishes it seeks
// back into STREAMINFO (MD5, frame sizes, total samples): those writes are
// patched into the sink and mirrored in `head`.
class FlacOutput {
 public:
  FlacOutput(ByteSink& sink, std::vector<uint8_t> comment_block)
      : sink_(sink), base_(sink.position()), comments_(std::move(comment_block)) {}

  bool write(const uint8_t* bytes, size_t n) {
    if (meta_end_ == 0) {
      if (pos_ != meta_.size()) return fail(Error("FLAC output: the encoder wrote out of order"));
      meta_.insert(meta_.end(), bytes, bytes + n);
      pos_ += n;
      return pass(take_metadata());
    }
    if (pos_ == stream_end_) {
      pos_ += n;
      stream_end_ = pos_;
      return pass(sink_.write_all({bytes, n}));
    }
    // A write after seeking back: only into STREAMINFO.
    if (pos_ + n > kHead) return fail(Error("FLAC output: the encoder rewrote more than STREAMINFO"));
    std::copy(bytes, bytes + n, head_.begin() + static_cast<std::ptrdiff_t>(pos_));
    const uint64_t at = pos_;
    pos_ += n;
    return pass(sink_.patch(base_ + at, {bytes, n}));
  }

  bool seek(uint64_t offset) {
    if (offset > stream_end_) return false;
    pos_ = offset;
    return true;
  }
  uint64_t tell() const { return pos_; }

  // Every block but the last has the fixed size; the minimum is made to say
  // so.
  Status finish() {
    if (error_) return *error_;
    if (meta_end_ == 0) return Error("FLAC output: truncated metadata from the encoder");
    head_[8] = head_[10];
    head_[9] = head_[11];
    return sink_.patch(base_ + 8, std::span(head_).subspan(8, 2));
  }

  const std::optional<Error>& error() const { return error_; }

 private:
  // Once the encoder's metadata is complete: our metadata, then whatever
  // frame bytes came with it.
  Status take_metadata() {
    if (meta_.size() < kSignature) return {};
    if (std::memcmp(meta_.data(), "fLaC", 4) != 0) return Error("FLAC output: the encoder wrote no FLAC signature");
    size_t p = kSignature;
    while (true) {
      if (p + kBlockHeader > meta_.size()) return {};
      const uint8_t type = meta_[p] & 0x7F;
      const bool last = meta_[p] & kLastBlock;
      const size_t len = size_t{meta_[p + 1]} << 16 | size_t{meta_[p + 2]} << 8 | meta_[p + 3];
      if (p + kBlockHeader + len > meta_.size()) return {};
      if (p == kSignature && (type != kStreamInfo || len != kHead - kSignature - kBlockHeader))
        return Error("FLAC output: the encoder wrote no STREAMINFO");
      p += kBlockHeader + len;
      if (last) break;
    }
    meta_end_ = p;
    std::copy_n(meta_.begin(), kHead, head_.begin());
    head_[kSignature] = kStreamInfo;  // no longer the last block
    if (auto st = sink_.write_all(head_); !st) return st;
    if (auto st = sink_.write_all(comments_); !st) return st;
    std::span<const uint8_t> frames(meta_.data() + meta_end_, meta_.size() - meta_end_);
    stream_end_ = pos_;
    return sink_.write_all(frames);
  }

  bool pass(Status st) {
    if (!st) return fail(std::move(st).error());
    return true;
  }
  bool fail(Error e) {
    if (!error_) error_ = std::move(e);
    return false;
  }

  ByteSink& sink_;
  uint64_t base_;
  std::vector<uint8_t> comments_;
  std::vector<uint8_t> meta_;  // the encoder's metadata while it comes
  std::array<uint8_t, kHead> head_{};
  uint64_t meta_end_ = 0;    // in the encoder's stream; 0 until complete
  uint64_t pos_ = 0;         // the encoder's position in its own stream
  uint64_t stream_end_ = 0;  // how far the encoder has written
  std::optional<Error> error_;
};

FLAC__StreamEncoderWriteStatus write_cb(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                        uint32_t, uint32_t, void* data) {
  return static_cast<FlacOutput*>(data)->write(buffer, bytes) ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                                               : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

FLAC__StreamEncoderSeekStatus seek_cb(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data) {
  return static_cast<FlacOutput*>(data)->seek(offset) ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                                                       : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

FLAC__StreamEncoderTellStatus tell_cb(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* data) {
  *offset = static_cast<const FlacOutput*>(data)->tell();
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// Init statuses that describe the audio rather than our settings.
bool is_stream_property(FLAC__StreamEncoderInitStatus status) {
  switch (status) {
    case FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_NUMBER_OF_CHANNELS:
    case FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_BITS_PER_SAMPLE:
    case FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_SAMPLE_RATE:
    case FLAC__STREAM_ENCODER_INIT_STATUS_NOT_STREAMABLE:
      return true;
    default:
      return false;
  }
}

}  // namespace

namespace {

// to_flac_sample over a run, written so that the compiler can vectorise it
// (no library calls, no branches). Limiting first keeps the value exact in
// a float and inside the integer range; rounding is then a truncation
// corrected by the exact fraction (adding 0.5 would round 0.49999997 up).
void to_flac_samples(const float* in, size_t n, unsigned bits, int32_t* out) {
  const float scale = static_cast<float>(int64_t{1} << (bits - 1));
  const float high = static_cast<float>((int64_t{1} << (bits - 1)) - 1);
  const float low = -scale;
  for (size_t i = 0; i < n; ++i) {
    float v = in[i] * scale;
    v = v == v ? v : 0.0f;  // NaN
    v = v < low ? low : v;
    v = v > high ? high : v;
    int32_t t = static_cast<int32_t>(v);
    const float frac = v - static_cast<float>(t);
    t += static_cast<int32_t>(frac >= 0.5f) - static_cast<int32_t>(frac <= -0.5f);
    out[i] = t;
  }
}

}  // namespace

int32_t to_flac_sample(float x, unsigned bits) {
  // Every value up to 24 bits is exact in a float; wider ones are not used.
  assert(bits >= 1 && bits <= 24);
  int32_t v = 0;
  to_flac_samples(&x, 1, bits, &v);
  return v;
}

FlacSampleSource::FlacSampleSource(AudioSource& source, std::optional<Error>& error, unsigned bits, uint64_t frames)
    : range(source, frames), error(error), bits(bits), channels(source.channels()) {}

size_t FlacSampleSource::fill_block(size_t frames) {
  ints.clear();
  if (channels == 0) return 0;
  const size_t wanted = frames * channels;
  while (ints.size() < wanted) {
    if (pending.empty()) {
      auto chunk = range.next();
      if (!chunk) {
        error = std::move(chunk).error();
        break;
      }
      if (chunk->empty()) break;
      pending = *chunk;
    }
    const size_t k = std::min(wanted - ints.size(), pending.size());
    const size_t at = ints.size();
    ints.resize(at + k);
    to_flac_samples(pending.data(), k, bits, ints.data() + at);
    pending = pending.subspan(k);
  }
  return ints.size() / channels;
}

Status encode_flac(AudioSource& source, uint64_t start, uint64_t end, unsigned bits,
                   const std::vector<std::string>& comments, ByteSink& sink) {
  const uint16_t c = source.channels();
  if (auto st = source.seek(start); !st) return std::move(st).error();
  const uint64_t frames = end > start ? end - start : 0;
  auto block = comment_block(comments);
  if (!block) return std::move(block).error();

  // Declared before the encoder: dropping an unfinished encoder still
  // writes to it.
  FlacOutput output(sink, std::move(*block));
  Encoder enc(FLAC__stream_encoder_new());
  if (!enc) return Error("FLAC settings: could not make the encoder");
  // The compression level resets block size, prediction order and window,
  // so it goes first.
  FLAC__StreamEncoder* e = enc.get();
  const bool set = FLAC__stream_encoder_set_compression_level(e, 5) &&
                   FLAC__stream_encoder_set_blocksize(e, kBlockSize) &&
                   FLAC__stream_encoder_set_max_lpc_order(e, kMaxLpcOrder) &&
                   FLAC__stream_encoder_set_apodization(e, kApodization) && FLAC__stream_encoder_set_channels(e, c) &&
                   FLAC__stream_encoder_set_bits_per_sample(e, bits) &&
                   FLAC__stream_encoder_set_sample_rate(e, source.sample_rate()) &&
                   FLAC__stream_encoder_set_total_samples_estimate(e, frames);
  if (!set) return Error(std::string("FLAC settings: ") + FLAC__stream_encoder_get_resolved_state_string(e));

  // A failure of the sink is the encoder's failure: say the sink's.
  auto encoder_error = [&](const char* prefix) {
    if (output.error()) return *output.error();
    return Error(prefix + std::string(FLAC__stream_encoder_get_resolved_state_string(e)));
  };
  const auto status = FLAC__stream_encoder_init_stream(e, write_cb, seek_cb, tell_cb, nullptr, &output);
  if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    if (output.error()) return *output.error();
    const char* what = status == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR
                           ? FLAC__stream_encoder_get_resolved_state_string(e)
                           : FLAC__StreamEncoderInitStatusString[status];
    return Error((is_stream_property(status) ? "FLAC encoding: " : "FLAC settings: ") + std::string(what));
  }

  std::optional<Error> slot;
  FlacSampleSource samples(source, slot, bits, frames);
  while (true) {
    const size_t n = samples.fill_block(kBlockSize);
    if (n == 0) break;
    if (!FLAC__stream_encoder_process_interleaved(e, samples.ints.data(), static_cast<uint32_t>(n)))
      return encoder_error("FLAC encoding: ");
  }
  if (slot) return std::move(*slot).context(std::string(kReading));
  if (!FLAC__stream_encoder_finish(e)) return encoder_error("FLAC encoding: ");
  return output.finish();
}

}  // namespace sonivera
