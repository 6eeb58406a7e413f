#include "audio/flac_encoder.h"

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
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
constexpr size_t kChunkSamples = 8192;
constexpr std::string_view kVendor = "sonivera";

constexpr std::string_view kEndedEarly = "the recording ended early";
constexpr std::string_view kReading = "reading audio for FLAC";

constexpr uint8_t kStreamInfo = 0;
constexpr uint8_t kVorbisComment = 4;
constexpr uint8_t kLastBlock = 0x80;

struct EncoderDelete {
  void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
};
using Encoder = std::unique_ptr<FLAC__StreamEncoder, EncoderDelete>;

// The encoder writes here; seeking back lets it fill in STREAMINFO (MD5,
// frame sizes, total samples) when it finishes.
struct Memory {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
};

FLAC__StreamEncoderWriteStatus write_cb(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                        uint32_t, uint32_t, void* data) {
  auto& m = *static_cast<Memory*>(data);
  if (m.pos + bytes > m.bytes.size()) m.bytes.resize(m.pos + bytes);
  std::memcpy(m.bytes.data() + m.pos, buffer, bytes);
  m.pos += bytes;
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus seek_cb(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data) {
  auto& m = *static_cast<Memory*>(data);
  if (offset > m.bytes.size()) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
  m.pos = static_cast<size_t>(offset);
  return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus tell_cb(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* data) {
  *offset = static_cast<const Memory*>(data)->pos;
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

void put_block_header(std::vector<uint8_t>& out, uint8_t type, size_t length) {
  out.push_back(type);
  out.push_back(static_cast<uint8_t>(length >> 16));
  out.push_back(static_cast<uint8_t>(length >> 8));
  out.push_back(static_cast<uint8_t>(length));
}

// The stream as the encoder wrote it, with its metadata replaced by
// STREAMINFO and our VORBIS_COMMENT block (the encoder would put its own
// vendor string there).
Result<std::vector<uint8_t>> rebuild_metadata(const std::vector<uint8_t>& stream,
                                              const std::vector<std::string>& comments) {
  size_t vc_size = 4 + kVendor.size() + 4;
  for (const auto& c : comments) vc_size += 4 + c.size();
  std::vector<uint8_t> vc;
  vc.reserve(vc_size);
  put_le32(vc, static_cast<uint32_t>(kVendor.size()));
  vc.insert(vc.end(), kVendor.begin(), kVendor.end());
  put_le32(vc, static_cast<uint32_t>(comments.size()));
  for (const auto& c : comments) {
    if (c.size() > 0xFFFF'FFFFu) return Error("FLAC output: comment too long");
    put_le32(vc, static_cast<uint32_t>(c.size()));
    vc.insert(vc.end(), c.begin(), c.end());
  }
  if (vc.size() >= (1u << 24)) return Error("FLAC output: comments too long for a metadata block");

  if (stream.size() < 4 || std::memcmp(stream.data(), "fLaC", 4) != 0)
    return Error("FLAC output: the encoder wrote no FLAC signature");
  std::vector<uint8_t> out(stream.begin(), stream.begin() + 4);
  size_t p = 4;
  bool have_info = false;
  while (true) {
    if (p + 4 > stream.size()) return Error("FLAC output: truncated metadata from the encoder");
    const uint8_t type = stream[p] & 0x7F;
    const bool last = stream[p] & kLastBlock;
    const size_t len = size_t{stream[p + 1]} << 16 | size_t{stream[p + 2]} << 8 | stream[p + 3];
    if (len > stream.size() - p - 4) return Error("FLAC output: truncated metadata from the encoder");
    if (type == kStreamInfo && !have_info) {
      put_block_header(out, kStreamInfo, len);
      out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(p + 4),
                 stream.begin() + static_cast<std::ptrdiff_t>(p + 4 + len));
      have_info = true;
    }
    p += 4 + len;
    if (last) break;
  }
  if (!have_info) return Error("FLAC output: the encoder wrote no STREAMINFO");
  put_block_header(out, kVorbisComment | kLastBlock, vc.size());
  out.insert(out.end(), vc.begin(), vc.end());
  out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(p), stream.end());
  return out;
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

FlacSampleSource::FlacSampleSource(AudioSource& source, std::optional<Error>& error, unsigned bits,
                                   uint64_t remaining)
    : source(source), error(error), bits(bits), remaining(remaining) {
  floats.reserve(kChunkSamples);
}

size_t FlacSampleSource::fill_block(size_t frames) {
  const size_t c = source.channels();
  ints.clear();
  if (c == 0) return 0;
  const size_t wanted = frames * c;
  while (ints.size() < wanted && remaining > 0) {
    if (position >= floats.size()) {
      floats.clear();
      position = 0;
      auto more = source.read(floats);
      if (!more) {
        error = std::move(more).error();
        break;
      }
      if (!*more) {
        error = Error(std::string(kEndedEarly));
        break;
      }
    }
    const size_t k = static_cast<size_t>(
        std::min<uint64_t>({wanted - ints.size(), floats.size() - position, remaining}));
    const size_t at = ints.size();
    ints.resize(at + k);
    to_flac_samples(floats.data() + position, k, bits, ints.data() + at);
    position += k;
    remaining -= k;
  }
  return ints.size() / c;
}

Result<std::vector<uint8_t>> encode_flac(AudioSource& source, uint64_t start, uint64_t end, unsigned bits,
                                         const std::vector<std::string>& comments) {
  const uint16_t c = source.channels();
  if (auto st = source.seek(start); !st) return std::move(st).error();
  const uint64_t frames = end > start ? end - start : 0;

  // Declared before the encoder: dropping an unfinished encoder still
  // writes to it.
  Memory memory;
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

  const auto status = FLAC__stream_encoder_init_stream(e, write_cb, seek_cb, tell_cb, nullptr, &memory);
  if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    const char* what = status == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR
                           ? FLAC__stream_encoder_get_resolved_state_string(e)
                           : FLAC__StreamEncoderInitStatusString[status];
    return Error((is_stream_property(status) ? "FLAC encoding: " : "FLAC settings: ") + std::string(what));
  }

  std::optional<Error> slot;
  FlacSampleSource samples(source, slot, bits, saturating_mul(c, frames));
  while (true) {
    const size_t n = samples.fill_block(kBlockSize);
    if (n == 0) break;
    if (!FLAC__stream_encoder_process_interleaved(e, samples.ints.data(), static_cast<uint32_t>(n)))
      return Error(std::string("FLAC encoding: ") + FLAC__stream_encoder_get_resolved_state_string(e));
  }
  if (!FLAC__stream_encoder_finish(e))
    return Error(std::string("FLAC encoding: ") + FLAC__stream_encoder_get_resolved_state_string(e));
  if (slot) return std::move(*slot).context(std::string(kReading));

  auto bytes = rebuild_metadata(memory.bytes, comments);
  if (!bytes) return bytes;
  // Every block but the last has the fixed size; make the minimum say so.
  auto& b = *bytes;
  if (b.size() > 11 && std::memcmp(b.data(), "fLaC", 4) == 0) {
    b[8] = b[10];
    b[9] = b[11];
  }
  return bytes;
}

}  // namespace sonivera
