/*
 * Finds the Layer III frames of a file and gives access to their bytes. build_mp3_index walks the
 * file through a ByteWindow and records a frame only when what follows it fits too.
 * frame_main_data and read_frames work from the finished index and reread headers to find where
 * main data begins; both need ascending offsets, since a frame is taken to end where the next one
 * starts. FileRange does not use the index and offers a slice of a file as a stream.
 */
#include "audio/mp3_index.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>

#include "core/saturate.h"

namespace sonivera {
namespace {

constexpr const char* kNoLayer3 = "no MPEG Layer III frames found";
constexpr const char* kNoAudioFrames = "no MPEG audio frames found";
constexpr const char* kBadHeader = "bad frame header in index";
constexpr const char* kSeekBeforeStart = "seek before start";
constexpr const char* kNotInIndex = "frame is not in the index";
constexpr const char* kPastEnd = "unexpected end of file";

// Layer III bit rates by index 1..14.
constexpr uint32_t kKbpsMpeg1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
// Shared by MPEG-2 and 2.5. Index 0 is a filler and 15 has no entry; parse_mpeg_header refuses
// both before the lookup.
constexpr uint32_t kKbpsMpeg2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
constexpr uint32_t kRateMpeg1[3] = {44100, 48000, 32000};
constexpr uint32_t kRateMpeg2[3] = {22050, 24000, 16000};
constexpr uint32_t kRateMpeg25[3] = {11025, 12000, 8000};

constexpr uint64_t kWindow = 1 << 20;

// The system's error alone, as the index reports file failures.
Error system_error(const Error& e) { return e.os_code() ? Error::os(e.os_code()) : e; }

bool has_crc(std::span<const uint8_t> header) { return (header[1] & 1) == 0; }

// Reads the file through a 1 MiB window, so each byte comes from disk about
// once however the scan moves inside it.
class ByteWindow {
 public:
  ByteWindow(File& file, uint64_t len) : file_(file), len_(len) {}

  // Bytes [p, p + n), or none past the end or on a read failure.
  std::optional<std::span<const uint8_t>> get(uint64_t p, size_t n) {
    // The first test keeps len_ - n from wrapping. After one failed read each later call returns
    // none.
    if (n > len_ || p > len_ - n || n > kWindow || failure_) return std::nullopt;
    if (p < start_ || p + n > start_ + bytes_.size()) {
      // The new window begins at p itself, so a forward scan refills it only when it reaches the
      // end.
      const uint64_t want = std::min(len_ - p, kWindow);
      bytes_.resize(want);
      start_ = p;
      Status st = file_.seek(p);
      if (st) st = file_.read_exact(bytes_);
      if (!st) {
        bytes_.clear();
        failure_ = std::move(st).error();
        return std::nullopt;
      }
    }
    return std::span<const uint8_t>(bytes_).subspan(p - start_, n);
  }

  // The read that failed: the index must not end there as if the file did.
  const std::optional<Error>& failure() const { return failure_; }

 private:
  File& file_;
  uint64_t len_;
  uint64_t start_ = 0;
  std::vector<uint8_t> bytes_;
  std::optional<Error> failure_;
};

bool starts_with(std::optional<std::span<const uint8_t>> bytes, std::string_view text) {
  return bytes && bytes->size() >= text.size() && std::memcmp(bytes->data(), text.data(), text.size()) == 0;
}

// A Xing/Info or VBRI frame: the encoder's summary of the stream, no audio.
bool is_tag_frame(std::span<const uint8_t> frame, const MpegHeader& h) {
  const size_t s = side_info_length(h.version, h.channels);
  if (frame.size() >= s + 8) {
    // The name sits behind the header and side information, at byte 36 for MPEG-1 stereo. The zero
    // test below keeps an audio frame that merely contains these letters.
    std::string_view id(reinterpret_cast<const char*>(frame.data()) + 4 + s, 4);
    if ((id == "Xing" || id == "Info") &&
        std::all_of(frame.begin() + 4, frame.begin() + 4 + static_cast<std::ptrdiff_t>(s),
                    [](uint8_t b) { return b == 0; })) {
      return true;
    }
  }
  return frame.size() >= 40 && std::memcmp(frame.data() + 36, "VBRI", 4) == 0;
}

// Where frame k ends: bytes skipped between two frames count as part of the earlier one.
uint64_t next_offset(const Mp3Index& index, size_t k) {
  return k + 1 < index.offsets.size() ? index.offsets[k + 1] : index.data_end;
}

// Reads the header at frame k's offset; `out` must hold at least 4 bytes.
Result<MpegHeader> read_header(const Mp3Index& index, File& file, size_t k, std::span<uint8_t> out) {
  if (k >= index.offsets.size()) return Error(kNotInIndex);
  if (auto st = file.seek(index.offsets[k]); !st) return system_error(st.error());
  if (auto st = file.read_exact(out); !st) return system_error(st.error());
  auto h = parse_mpeg_header(out);
  if (!h) return Error(kBadHeader);
  return *h;
}

}  // namespace

uint32_t side_info_length(MpegVersion version, uint16_t channels) {
  if (version == MpegVersion::Mpeg1) return channels == 1 ? 17 : 32;
  return channels == 1 ? 9 : 17;
}

std::optional<MpegHeader> parse_mpeg_header(std::span<const uint8_t> b) {
  if (b.size() < 4) return std::nullopt;
  // The sync pattern is 11 set bits: the whole first byte and the top three bits of the second.
  if (b[0] != 0xFF || b[1] < 0xE0) return std::nullopt;
  MpegHeader h;
  switch ((b[1] >> 3) & 3) {
    case 3: h.version = MpegVersion::Mpeg1; break;
    case 2: h.version = MpegVersion::Mpeg2; break;
    case 0: h.version = MpegVersion::Mpeg25; break;
    default: return std::nullopt;
  }
  if (((b[1] >> 1) & 3) != 1) return std::nullopt;
  const unsigned rate_index = b[2] >> 4;
  const unsigned freq_index = (b[2] >> 2) & 3;
  // Bit-rate index 0 means free format, whose frame length the header does not give; 15 and
  // frequency index 3 are not valid and would read past the tables.
  if (rate_index == 0 || rate_index == 15 || freq_index == 3) return std::nullopt;
  const bool mpeg1 = h.version == MpegVersion::Mpeg1;
  h.kbps = mpeg1 ? kKbpsMpeg1[rate_index] : kKbpsMpeg2[rate_index];
  h.sample_rate = mpeg1 ? kRateMpeg1[freq_index]
                        : (h.version == MpegVersion::Mpeg2 ? kRateMpeg2[freq_index] : kRateMpeg25[freq_index]);
  h.samples_per_frame = mpeg1 ? 1152 : 576;
  const uint64_t padding = (b[2] >> 1) & 1;
  h.channels = (b[3] >> 6) == 3 ? 1 : 2;
  // 1152 samples are 144 times 8, hence bytes = 144 * bit rate / sample rate: 128 kbps at 44100 Hz
  // gives 417, or 418 with padding.
  h.frame_len = (mpeg1 ? 144000ull : 72000ull) * h.kbps / h.sample_rate + padding;
  return h;
}

Result<Mp3Index> build_mp3_index(const std::filesystem::path& path) {
  auto file = open_file(path);
  if (!file) return system_error(file.error());
  auto size = file->size();
  if (!size) return std::move(size).error();
  const uint64_t len = *size;
  ByteWindow window(*file, len);

  uint64_t j = 0;
  if (auto id3 = window.get(0, 10); starts_with(id3, "ID3")) {
    const auto& t = *id3;
    // The tag size is four 7-bit groups and leaves out the 10-byte header and the optional footer.
    // Bytes 0, 0, 2, 1 mean 257, so the scan starts at 267.
    const uint64_t tag = (uint64_t{t[6] & 0x7Fu} << 21) | (uint64_t{t[7] & 0x7Fu} << 14) |
                         (uint64_t{t[8] & 0x7Fu} << 7) | uint64_t{t[9] & 0x7Fu};
    j = 10 + tag + ((t[5] & 0x10) ? 10 : 0);
  }

  Mp3Index index;
  index.min_kbps = std::numeric_limits<uint32_t>::max();
  index.data_end = j;
  uint64_t kbps_sum = 0;
  std::optional<MpegHeader> lock;
  // Bit rate and channel count may change from frame to frame; version and sample rate may not.
  auto same_stream = [](const MpegHeader& a, const MpegHeader& b) {
    return a.version == b.version && a.sample_rate == b.sample_rate;
  };

  // An ID3 size can point past the end, so j <= len is tested before the subtraction.
  while (j <= len && len - j >= 4) {
    // Without this the scan would creep through the rest of the file one byte at a time, since get
    // returns none from now on.
    if (window.failure()) break;
    auto bytes = window.get(j, 4);
    auto h = bytes ? parse_mpeg_header(*bytes) : std::nullopt;
    if (!h || (lock && !same_stream(*h, *lock))) {
      ++j;
      continue;
    }
    const uint64_t e = j + h->frame_len;
    if (e > len) break;  // a truncated last frame is not indexed

    // A sync pattern can turn up by chance, so a frame counts only if fewer than 4 bytes remain
    // after it, or a tag or a matching header follows.
    bool accepted = len - e < 4 || starts_with(window.get(e, 3), "TAG") || starts_with(window.get(e, 8), "APETAGEX");
    if (!accepted) {
      auto next_bytes = window.get(e, 4);
      auto next = next_bytes ? parse_mpeg_header(*next_bytes) : std::nullopt;
      accepted = next && same_stream(*next, *h);
    }
    if (!accepted) {
      ++j;
      continue;
    }

    // 64 bytes cover what is_tag_frame looks at, at most 4 + 32 + 8 = 44.
    auto head = window.get(j, static_cast<size_t>(std::min<uint64_t>(h->frame_len, 64)));
    if (!head || !is_tag_frame(*head, *h)) {
      index.offsets.push_back(j);
      kbps_sum += h->kbps;
      index.min_kbps = std::min(index.min_kbps, h->kbps);
      index.max_kbps = std::max(index.max_kbps, h->kbps);
      index.data_end = e;
    }
    // A tag frame sets the lock as well, though it is not indexed, so the index may take its rate
    // and channels from it.
    if (!lock) {
      lock = h;
      index.samples_per_frame = h->samples_per_frame;
      index.sample_rate = h->sample_rate;
      index.channels = h->channels;
    }
    j = e;
  }

  if (window.failure()) return system_error(*window.failure());
  if (!lock) return Error(kNoLayer3);
  if (index.offsets.empty()) return Error(kNoAudioFrames);
  // The indexed frames all last equally long, so the plain mean is right; it is cut to a whole
  // number: 128, 128 and 160 give 138.
  index.avg_kbps = static_cast<uint32_t>(kbps_sum / index.offsets.size());
  return index;
}

Result<FrameMainData> frame_main_data(const Mp3Index& index, File& file, size_t k) {
  uint8_t bytes[8];
  auto h = read_header(index, file, k, bytes);
  if (!h) return std::move(h).error();
  const uint32_t at = has_crc(bytes) ? 6 : 4;
  FrameMainData out;
  // main_data_begin is the first 9 bits in MPEG-1 and 8 otherwise: bytes 0x12, 0x80 give 36 + 1 =
  // 37.
  out.main_data_begin = h->version == MpegVersion::Mpeg1 ? (uint32_t{bytes[at]} << 1) | (bytes[at + 1] >> 7)
                                                         : bytes[at];
  const uint64_t before = index.offsets[k] + at + side_info_length(h->version, h->channels);
  out.own_length = saturating_sub(next_offset(index, k), before);
  return out;
}

Result<std::vector<uint8_t>> read_frames(const Mp3Index& index, File& file, size_t k, size_t n) {
  // k equal to the frame count is allowed and yields the tail of the whole stream.
  if (k > index.offsets.size()) return Error(kNotInIndex);
  // Gathered backwards; only the last n bytes are ever needed, so no frame is
  // read beyond what is still missing, whatever the offsets claim.
  std::vector<uint8_t> out(n, 0);
  size_t gathered = 0;
  for (size_t j = k; j > 0 && gathered < n; --j) {
    const size_t f = j - 1;
    uint8_t header[4];
    auto h = read_header(index, file, f, header);
    if (!h) return std::move(h).error();
    const uint64_t start = index.offsets[f] + (has_crc(header) ? 6 : 4) + side_info_length(h->version, h->channels);
    const uint64_t end = next_offset(index, f);
    if (end <= start) continue;
    // With n = 500 and 300 bytes in the nearest frame, that frame fills out[200, 500); of 400 in
    // the one before, only the last 200 are read, into out[0, 200).
    const size_t take = static_cast<size_t>(std::min<uint64_t>(end - start, n - gathered));
    if (auto st = file.seek(end - take); !st) return system_error(st.error());
    auto dst = std::span<uint8_t>(out).subspan(n - gathered - take, take);
    if (auto st = file.read_exact(dst); !st) return system_error(st.error());
    gathered += take;
  }
  return out;
}

Result<FileRange> FileRange::open(File file, uint64_t offset, uint64_t len) {
  if (auto st = file.seek(offset); !st) return std::move(st).error();
  return FileRange(std::move(file), offset, len);
}

// Relies on file_ standing at offset_ + pos_, which open and seek set up. pos_ may lie past the
// end after a seek.
Result<size_t> FileRange::read(std::span<uint8_t> out) {
  if (pos_ >= len_) return size_t{0};
  const size_t want = static_cast<size_t>(std::min<uint64_t>(out.size(), len_ - pos_));
  auto n = file_.read(out.first(want));
  if (!n) return std::move(n).error();
  pos_ += *n;
  return *n;
}

Status FileRange::read_exact(std::span<uint8_t> out) {
  while (!out.empty()) {
    auto n = read(out);
    if (!n) return std::move(n).error();
    if (*n == 0) return Error(kPastEnd);
    out = out.subspan(*n);
  }
  return {};
}

Result<uint64_t> FileRange::seek(int64_t offset, From from) {
  const uint64_t base = from == From::Start ? 0 : (from == From::End ? len_ : pos_);
  uint64_t target;
  if (offset < 0) {
    // The lowest int64_t has no positive counterpart, so its size 2^63 is written out.
    const uint64_t back = offset == std::numeric_limits<int64_t>::min() ? uint64_t{1} << 63 : uint64_t(-offset);
    if (back > base) return Error(kSeekBeforeStart);
    target = base - back;
  } else {
    target = saturating_add(base, static_cast<uint64_t>(offset));
  }
  // offset_ + target must not wrap. A target past len_ is accepted, and reads there return 0
  // bytes.
  if (target > std::numeric_limits<uint64_t>::max() - offset_) return Error::os(EINVAL);
  if (auto st = file_.seek(offset_ + target); !st) return std::move(st).error();
  pos_ = target;
  return pos_;
}

}  // namespace sonivera
