/*
 * Walks the chunks of RIFF files and writes 16-bit or byte-copied WAV output through a temporary
 * file beside the target. Two walks share chunk_at: read_wav_layout finds the format and data for
 * a byte copy, and wav_decodable_length works out how much of a file may be decoded.
 * write_kept_wav knows its frame count in advance and so writes the final header first, choosing
 * between copying bytes and decoding by what the layout walk found. convert_to_wav learns the
 * length by decoding, so it writes a placeholder header and patches it at the end. In both writers
 * the file is finished before it is renamed.
 */
#include "audio/wav_file.h"


#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "audio/decoder_source.h"
#include "audio/open_source.h"
#include "core/byte_order.h"
#include "core/saturate.h"

namespace sonivera {
namespace {

namespace msg = wav_messages;

constexpr uint64_t kU32Max = 0xFFFF'FFFF;

void put_tag(std::vector<uint8_t>& out, std::string_view tag) { out.insert(out.end(), tag.begin(), tag.end()); }

// Seeks on each call, so callers need not care where an earlier read left the file position. A
// read that comes up short is an error, not a partial result.
Status read_at(File& file, uint64_t offset, std::span<uint8_t> out) {
  if (auto st = file.seek(offset); !st) return st;
  return file.read_exact(out);
}

// "X.wav" is written as "X.wav.part".
std::filesystem::path temp_path_for(const std::filesystem::path& output) {
  auto temp = output;
  temp.replace_extension("wav.part");
  return temp;
}


// The byte copy of write_kept_wav: the source's own fmt chunk and the kept
// part of its data chunk.
Status copy_kept_bytes(File& file, const WavLayout& layout, std::span<const FrameRange> ranges, uint64_t kept,
                       OutputFile& out, const ProgressFn& progress, const CancelCheck& cancel) {
  // The division drops an incomplete block at the end of the data, so a recording cut in mid-frame
  // yields whole frames.
  const uint64_t frames = layout.data_len / layout.block_align;
  // The header must announce the bytes actually copied, so ranges past the
  // data are cut before D is computed.
  uint64_t copied_frames = 0;
  for (auto [start, end] : ranges) {
    // The copy loop below clips in exactly this way; if the two differed, the header would
    // announce a length that isn't written. A range wholly past the data, or a reversed one, adds
    // nothing.
    uint64_t s = std::min(frames, start), e = std::min(frames, end);
    if (e > s) copied_frames += e - s;
  }
  const uint64_t data = saturating_mul(copied_frames, layout.block_align);
  const uint64_t riff = riff_size_for(layout.fmt.size(), data);
  // The RIFF size is larger than the data size it includes, so this one check makes both 32-bit
  // casts below exact. A saturated product also ends here.
  if (riff > kU32Max) return Error(std::string(msg::kResultTooLarge));
  const auto head = riff_wave_head(layout.fmt, static_cast<uint32_t>(riff), static_cast<uint32_t>(data));
  if (auto st = out.write_all(head); !st) return std::move(st).context(std::string(msg::kWriting));

  std::vector<uint8_t> chunk(64 * 1024);
  uint64_t done = 0;
  for (auto [start, end] : ranges) {
    uint64_t s = std::min(frames, start), e = std::min(frames, end);
    if (e <= s) continue;
    // With 4-byte blocks and data at offset 44, frames 100 to 150 start at 44 + 400 = 444 and take
    // 200 bytes.
    uint64_t offset = layout.data_offset + s * layout.block_align;
    uint64_t left = (e - s) * layout.block_align;
    while (left > 0) {
      if (stop_requested(cancel)) return Error::cancelled();
      // A buffer may end inside a frame when the block size doesn't divide 64 KiB. That does no
      // harm, since the bytes are written on in the same order.
      auto part = std::span(chunk).first(static_cast<size_t>(std::min<uint64_t>(left, chunk.size())));
      if (auto st = read_at(file, offset, part); !st) return st;
      if (auto st = out.write_all(part); !st) return std::move(st).context(std::string(msg::kWriting));
      offset += part.size();
      left -= part.size();
    }
    done += e - s;
    if (progress) progress(static_cast<float>(static_cast<double>(done) / static_cast<double>(kept)));
  }
  // RIFF chunks are padded to an even length. The pad byte is counted in the RIFF size but not in
  // the data size: 3 bytes of data are announced as 3 and take 4 in the file.
  if (data & 1) {
    const uint8_t pad = 0;
    if (auto st = out.write_all({&pad, 1}); !st) return std::move(st).context(std::string(msg::kWriting));
  }
  return {};
}

// The decoded copy of write_kept_wav: 16-bit samples of each range in turn.
Status decode_kept(const std::filesystem::path& path, std::shared_ptr<const Mp3Index> mp3,
                   std::span<const FrameRange> ranges, uint64_t kept, OutputFile& out, const ProgressFn& progress,
                   const CancelCheck& cancel) {
  auto source = open_source(path, std::move(mp3));
  if (!source) return std::move(source).error();
  AudioSource& s = **source;
  const uint16_t channels = s.channels();
  const uint64_t data = saturating_mul(kept, uint64_t{channels} * 2);
  // The RIFF size leaves out its own tag and size field, so a 44-byte header adds 36 to the data.
  // The most that fits is 4,294,967,259 bytes of samples.
  if (data > kU32Max - 36) return Error(std::string(msg::kTooLarge));
  if (auto st = write_wav_header(out, channels, s.sample_rate(), data); !st)
    return std::move(st).context(std::string(msg::kWriting));

  std::vector<uint8_t> bytes;
  bytes.reserve(2 * kReadSamples);
  uint64_t done = 0;
  for (auto [start, end] : ranges) {
    if (auto st = s.seek(start); !st) return st;
    // A reversed range becomes zero frames here, matching what write_kept_wav counted for it in
    // `kept`.
    RangeReader range(s, saturating_sub(end, start));
    while (true) {
      if (stop_requested(cancel)) return Error::cancelled();
      auto chunk = range.next();
      if (!chunk) return std::move(chunk).error();
      if (chunk->empty()) break;
      bytes.clear();
      pcm16_bytes(*chunk, bytes);
      if (auto st = out.write_all(bytes); !st) return std::move(st).context(std::string(msg::kWriting));
      // The chunk counts samples of all channels, while progress is in frames: 4096 stereo samples
      // are 2048 frames.
      done += chunk->size() / channels;
      if (progress) progress(static_cast<float>(static_cast<double>(done) / static_cast<double>(kept)));
    }
  }
  return {};
}

}  // namespace

std::vector<uint8_t> riff_wave_head(std::span<const uint8_t> fmt, uint32_t riff_size, uint32_t data_size) {
  std::vector<uint8_t> h;
  // Five tags and sizes around the format plus the data header make seven 4-byte fields, 28 bytes;
  // with a 16-byte fmt that is the usual 44.
  h.reserve(28 + fmt.size());
  put_tag(h, "RIFF");
  put_le32(h, riff_size);
  put_tag(h, "WAVE");
  put_tag(h, "fmt ");
  put_le32(h, static_cast<uint32_t>(fmt.size()));
  h.insert(h.end(), fmt.begin(), fmt.end());
  // The pad byte follows the stored size, which stays odd; riff_size_for counts it too, and the
  // two must agree.
  if (fmt.size() & 1) h.push_back(0);
  put_tag(h, "data");
  put_le32(h, data_size);
  return h;
}

uint64_t riff_size_for(uint64_t fmt_len, uint64_t data_bytes) {
  // The 20 bytes are "WAVE" (4) and the fmt and data chunk headers (8 each). A 16-byte fmt with 3
  // bytes of data gives 20 + 16 + 4 = 40.
  return saturating_add(20 + fmt_len + (fmt_len & 1), saturating_add(data_bytes, data_bytes & 1));
}

Result<std::vector<uint8_t>> wav_header(uint16_t channels, uint32_t sample_rate, uint64_t data_bytes) {
  if (data_bytes > kU32Max - 36) return Error(std::string(msg::kTooLarge));
  std::vector<uint8_t> fmt;
  // Format code 1 is integer PCM. The order of these calls is the stored order of the fields; for
  // stereo at 44100 Hz they end with 176400 bytes per second, 4 bytes per frame and 16 bits.
  put_le16(fmt, 1);
  put_le16(fmt, channels);
  put_le32(fmt, sample_rate);
  put_le32(fmt, sample_rate * channels * 2u);  // wraps in 32 bits, as the field does
  put_le16(fmt, static_cast<uint16_t>(channels * 2u));
  put_le16(fmt, 16);
  return riff_wave_head(fmt, static_cast<uint32_t>(data_bytes + 36), static_cast<uint32_t>(data_bytes));
}

Status write_wav_header(ByteSink& writer, uint16_t channels, uint32_t sample_rate, uint64_t data_bytes) {
  auto header = wav_header(channels, sample_rate, data_bytes);
  if (!header) return std::move(header).error();
  return writer.write_all(*header);
}

void pcm16_bytes(std::span<const float> samples, std::vector<uint8_t>& out) {
  // The hottest loop of a WAV export, written so that the compiler can
  // vectorise it: no library calls, no branches. Limiting first keeps the
  // value exact in a float and inside the integer range; rounding is then a
  // truncation corrected by the exact fraction (adding 0.5 would round
  // 0.49999997 up).
  const size_t base = out.size();
  // The output grows once, before the loop, and `dst` is taken after it, because resizing may move
  // the buffer.
  out.resize(base + samples.size() * 2);
  uint8_t* dst = out.data() + base;
  constexpr size_t kBlock = 1024;
  int16_t values[kBlock];
  for (size_t at = 0; at < samples.size(); at += kBlock) {
    const size_t n = std::min(kBlock, samples.size() - at);
    const float* src = samples.data() + at;
    for (size_t i = 0; i < n; ++i) {
      float v = src[i] * 32768.0f;
      // Must come before the integer cast, which is undefined for NaN. The test relies on NaN
      // comparing unequal to itself, so build flags that assume no NaN (such as -ffast-math) would
      // break it.
      v = v == v ? v : 0.0f;  // NaN
      v = v < -32768.0f ? -32768.0f : v;
      // The positive limit is one lower than the negative: 1.0 scales to 32768 and is cut to
      // 32767, while -1.0 becomes -32768 exactly.
      v = v > 32767.0f ? 32767.0f : v;
      int32_t t = static_cast<int32_t>(v);
      const float frac = v - static_cast<float>(t);
      // For 2.5 the cast gives 2 with fraction 0.5, so one is added to make 3; for -2.5 it gives
      // -2 with -0.5, so one is taken to make -3. At the limits the fraction is 0, so the result
      // can't leave the 16-bit range.
      t += static_cast<int32_t>(frac >= 0.5f) - static_cast<int32_t>(frac <= -0.5f);
      values[i] = static_cast<int16_t>(t);
    }
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(dst + 2 * at, values, 2 * n);
    } else {
      for (size_t i = 0; i < n; ++i) {
        const auto u = static_cast<uint16_t>(values[i]);
        dst[2 * (at + i)] = static_cast<uint8_t>(u);
        dst[2 * (at + i) + 1] = static_cast<uint8_t>(u >> 8);
      }
    }
  }
}

namespace {

// A chunk header of the walk, at a file offset.
struct ChunkHead {
  std::array<uint8_t, 4> id{};
  uint32_t size = 0;
  uint64_t body = 0;  // file offset of the chunk's first byte after its header

  bool is(const char* tag) const { return std::memcmp(id.data(), tag, 4) == 0; }
  // Where the next chunk starts: after the body and its pad byte.
  uint64_t next() const { return body + size + (size & 1); }
};

// The chunk header at `p`; none when fewer than its 8 bytes remain.
Result<std::optional<ChunkHead>> chunk_at(File& file, uint64_t p, uint64_t file_len) {
  // The first test keeps the subtraction from wrapping: a chunk's declared size or its pad byte
  // can put the next position past the end of the file.
  if (p > file_len || file_len - p < 8) return std::optional<ChunkHead>();
  std::array<uint8_t, 8> head{};
  if (auto st = read_at(file, p, head); !st) return std::move(st).error();
  ChunkHead c;
  std::copy_n(head.begin(), 4, c.id.begin());
  c.size = get_le32(head.data() + 4);
  c.body = p + 8;
  return std::optional(c);
}

}  // namespace

Result<WavLayout> read_wav_layout(File& file) {
  std::array<uint8_t, 12> riff{};
  if (auto st = read_at(file, 0, riff); !st) return std::move(st).error();
  // Bytes 4 to 7, the declared RIFF size, are not looked at; the walk is bounded by the real file
  // length instead.
  if (std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "WAVE", 4) != 0)
    return Error(std::string(msg::kNotRiffWave));
  auto size = file.size();
  if (!size) return std::move(size).error();
  const uint64_t file_len = *size;

  std::vector<uint8_t> fmt;
  bool have_fmt = false;
  uint64_t p = 12;
  while (true) {
    auto chunk = chunk_at(file, p, file_len);
    if (!chunk) return std::move(chunk).error();
    if (!*chunk) return Error(std::string(msg::kNoData));
    const ChunkHead& c = **chunk;
    if (c.is("fmt ")) {
      // The size is checked against the file before anything is allocated.
      if (c.size > file_len - c.body) return Error(std::string(msg::kEndOfFile));
      fmt.assign(c.size, 0);
      if (auto r = read_at(file, c.body, fmt); !r) return std::move(r).error();
      have_fmt = true;
    } else if (c.is("data")) {
      if (!have_fmt) return Error(std::string(msg::kDataBeforeFmt));
      // The block alignment sits in bytes 12 and 13 of the fmt chunk, so 14 bytes are the least
      // that can be read here.
      if (fmt.size() < 14) return Error(std::string(msg::kFmtTooShort));
      const uint16_t block_align = get_le16(fmt.data() + 12);
      // copy_kept_bytes divides by this value, so zero has to be refused here.
      if (block_align == 0) return Error(std::string(msg::kBadBlockAlign));
      WavLayout layout;
      layout.fmt = std::move(fmt);
      layout.data_offset = c.body;
      layout.data_len = std::min<uint64_t>(c.size, file_len - c.body);
      layout.block_align = block_align;
      return layout;
    }
    // Moves on by at least the 8 header bytes, even for an empty chunk, so the walk ends.
    p = c.next();
  }
}

Result<uint64_t> wav_decodable_length(File& file, uint64_t file_len) {
  std::array<uint8_t, 12> riff{};
  if (file_len < riff.size()) return file_len;
  if (auto st = read_at(file, 0, riff); !st) return std::move(st).error();
  const bool riff_like = std::memcmp(riff.data(), "RIFF", 4) == 0 || std::memcmp(riff.data(), "RF64", 4) == 0 ||
                         std::memcmp(riff.data(), "BW64", 4) == 0;
  if (!riff_like || std::memcmp(riff.data() + 8, "WAVE", 4) != 0) return file_len;

  bool after_data = false;
  for (uint64_t p = 12;;) {
    auto chunk = chunk_at(file, p, file_len);
    if (!chunk) return std::move(chunk).error();
    if (!*chunk) return file_len;
    const ChunkHead& c = **chunk;
    // The subtraction can't wrap, since chunk_at returned a header that lies wholly inside the
    // file.
    const bool fits = c.size <= file_len - c.body;
    if (c.is("data")) {
      // A size of 0 or 0xFFFFFFFF (a stream, or RF64 with the size in its
      // ds64 chunk) or one past the end: the library reads the data to the
      // end of the file and looks for no chunk after it.
      if (!fits || c.size == 0 || c.size == 0xFFFF'FFFFu) return file_len;
      after_data = true;
    } else if (!fits) {
      if (!after_data) return Error(std::string(msg::kChunkPastEnd));
      // `p` is where the header of the chunk that doesn't fit begins, so that header is cut off
      // too. If the data ends at 1044 in a 1500-byte file and a chunk there declares 2 GB, the
      // result is 1044.
      return p;
    }
    p = c.next();
  }
}

bool blocks_are_frames(const WavLayout& layout) {
  if (layout.fmt.size() < 16) return false;
  const uint16_t channels = get_le16(layout.fmt.data() + 2);
  const uint16_t bits = get_le16(layout.fmt.data() + 14);
  // Bits are rounded up to whole bytes: 24-bit stereo needs blocks of 2 × 3 = 6 bytes, and 12-bit
  // mono needs 2. Compressed formats pack many frames into a block, so their alignment doesn't
  // match this product.
  return channels > 0 && bits > 0 && layout.block_align == uint64_t{channels} * ((bits + 7u) / 8u);
}

Status convert_to_wav(const std::filesystem::path& source, const std::filesystem::path& output,
                      const ProgressFn& progress, const CancelCheck& cancel) {
  auto decoder = DecoderSource::open(source);
  if (!decoder) return std::move(decoder).error();
  const uint16_t channels = decoder->channels();
  const uint32_t rate = decoder->sample_rate();
  // Zero stands for an unknown length, and no progress is reported then.
  const uint64_t total = decoder->track().frames.value_or(0);

  // This temporary file stays behind on failure, but not when cancelled.
  const auto temp = temp_path_for(output);
  auto file = OutputFile::create(temp);
  if (!file) return std::move(file).error().context("creating " + path_text(temp));
  auto cancelled = [&] {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return Error::cancelled();
  };
  // A placeholder until the length is known; the 4 GB limit is checked then.
  if (auto st = write_wav_header(*file, channels, rate, 0); !st) return std::move(st).context(std::string(msg::kWriting));

  std::vector<float> samples;
  samples.reserve(kReadSamples);
  std::vector<uint8_t> bytes;
  uint64_t frames = 0;
  while (true) {
    if (stop_requested(cancel)) return cancelled();
    samples.clear();
    auto more = decoder->read(samples);
    if (!more) return std::move(more).error();
    if (!*more) break;
    bytes.clear();
    pcm16_bytes(samples, bytes);
    if (auto st = file->write_all(bytes); !st) return std::move(st).context(std::string(msg::kWriting));
    frames += samples.size() / channels;
    if (total != 0 && progress)
      progress(static_cast<float>(std::min(static_cast<double>(frames) / static_cast<double>(total), 1.0)));
  }

  // Built from the frames really decoded, not the length the decoder declared. It is as long as
  // the placeholder, so the patch at offset 0 leaves the samples untouched.
  auto header = wav_header(channels, rate, saturating_mul(frames, uint64_t{channels} * 2));
  if (!header) return std::move(header).error();
  if (auto st = file->patch(0, *header); !st) return std::move(st).context(std::string(msg::kWriting));
  if (auto st = file->finish(); !st) return std::move(st).context(std::string(msg::kWriting));
  if (auto st = rename_into_place(temp, output); !st) return std::move(st).context("renaming to " + path_text(output));
  return {};
}

Status write_kept_wav(const std::filesystem::path& source, std::shared_ptr<const Mp3Index> mp3,
                      std::span<const FrameRange> ranges, const std::filesystem::path& output,
                      const ProgressFn& progress, const CancelCheck& cancel) {
  uint64_t kept = 0;
  // Overlapping ranges count, and are written, once for each time they occur.
  for (auto [start, end] : ranges) kept = saturating_add(kept, saturating_sub(end, start));
  // Checked before the temporary file is created; it also keeps `kept`, the divisor of the
  // progress, from being zero.
  if (kept == 0) return Error(std::string(msg::kNothingToKeep));

  TempFileGuard temp(temp_path_for(output));
  auto file = OutputFile::create(temp.path());
  if (!file) return std::move(file).error().context("creating " + path_text(temp.path()));

  auto in = open_file(source);
  if (!in) return std::move(in).error();
  auto layout = read_wav_layout(*in);
  // A given MP3 index forces decoding even if the file also has a readable WAV layout.
  if (layout && !mp3 && blocks_are_frames(*layout)) {
    if (auto st = copy_kept_bytes(*in, *layout, ranges, kept, *file, progress, cancel); !st) return st;
  } else {
    // Not a WAV whose frames can be copied as bytes: decode. The layout's
    // error, if any, does not matter then.
    if (auto st = decode_kept(source, std::move(mp3), ranges, kept, *file, progress, cancel); !st) return st;
  }
  if (auto st = file->finish(); !st) return std::move(st).context(std::string(msg::kWriting));
  // From here the finished file stays, renamed or not.
  temp.keep();
  if (auto st = rename_into_place(temp.path(), output); !st)
    return std::move(st).context("renaming to " + path_text(output));
  return {};
}

}  // namespace sonivera
