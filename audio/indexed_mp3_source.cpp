#include "audio/indexed_mp3_source.h"

#include <algorithm>
#include <cstring>

#include "core/saturate.h"

namespace sonivera {
namespace {

constexpr const char* kBadHeader = "bad frame header in index";
constexpr const char* kBadIndex = "invalid MP3 index";

constexpr size_t kReadAhead = 65536;

// Hands the decoder the bytes of one indexed frame per packet, from frame
// `first` on, read through a 64 KiB buffer over the indexed byte range.
class IndexFeed final : public PacketFeed {
 public:
  IndexFeed(FileRange range, std::shared_ptr<const Mp3Index> index, size_t first)
      : range_(std::move(range)), index_(std::move(index)), next_(first), base_(index_->offsets[first]) {}

  Result<bool> next(std::vector<uint8_t>& packet) override {
    if (next_ >= index_->offsets.size()) return false;
    const size_t k = next_++;
    const uint64_t offset = index_->offsets[k];
    if (offset < base_) return Error(kBadHeader);
    const uint64_t rel = offset - base_;
    uint8_t header[4];
    auto got = bytes_at(rel, sizeof header);
    if (!got) return std::move(got).error();
    if (*got < sizeof header) return Error(kBadHeader);
    std::memcpy(header, buffer_.data() + (rel - buffer_start_), sizeof header);
    auto h = parse_mpeg_header(header);
    if (!h) return Error(kBadHeader);
    // The frame's own bytes: its header's length, never running into the next
    // indexed frame.
    const uint64_t next = k + 1 < index_->offsets.size() ? index_->offsets[k + 1] : index_->data_end;
    const uint64_t len = next > offset ? std::min(h->frame_len, next - offset) : h->frame_len;
    got = bytes_at(rel, static_cast<size_t>(len));
    if (!got) return std::move(got).error();
    const auto* from = buffer_.data() + (rel - buffer_start_);
    packet.assign(from, from + *got);
    return true;
  }

 private:
  // Makes the bytes [rel, rel + n) of the range available in the buffer (n is
  // at most a frame's length); the count that exists, fewer at its end.
  Result<size_t> bytes_at(uint64_t rel, size_t n) {
    if (rel < buffer_start_ || rel + n > buffer_start_ + buffer_.size()) {
      if (rel >= range_.len()) return size_t{0};
      auto pos = range_.seek(static_cast<int64_t>(rel), FileRange::From::Start);
      if (!pos) return std::move(pos).error();
      buffer_.resize(static_cast<size_t>(std::min<uint64_t>(std::max(kReadAhead, n), range_.len() - rel)));
      buffer_start_ = rel;
      if (auto st = range_.read_exact(buffer_); !st) {
        buffer_.clear();
        return std::move(st).error();
      }
    }
    return static_cast<size_t>(std::min<uint64_t>(n, buffer_start_ + buffer_.size() - rel));
  }

  FileRange range_;
  std::shared_ptr<const Mp3Index> index_;
  size_t next_;
  uint64_t base_;
  std::vector<uint8_t> buffer_;
  uint64_t buffer_start_ = 0;
};

bool usable(const Mp3Index& index) {
  return !index.offsets.empty() && (index.samples_per_frame == 576 || index.samples_per_frame == 1152) &&
         (index.channels == 1 || index.channels == 2) && index.sample_rate > 0;
}

}  // namespace

IndexedMp3Source::IndexedMp3Source(std::filesystem::path path, std::shared_ptr<const Mp3Index> index)
    : path_(std::move(path)), index_(std::move(index)) {}

Status IndexedMp3Source::seek(uint64_t frame) {
  const Mp3Index& index = *index_;
  if (!usable(index)) return Error(kBadIndex);
  const uint64_t n = index.samples_per_frame;
  const uint64_t t = frame / n;
  if (t >= index.offsets.size()) {
    state_.reset();
    return {};
  }
  auto file = open_file(path_);
  if (!file) return file.error().os_code() ? Error::os(file.error().os_code()) : std::move(file).error();

  // Start at least two frames early (the decoder's overlap and filter bank
  // need them), and early enough that frames t − 2 … t find every byte of
  // the bit reservoir they reach back into.
  const size_t first = static_cast<size_t>(t >= 2 ? t - 2 : 0);
  size_t g = first;
  for (size_t i = first; i <= t; ++i) {
    auto main = frame_main_data(index, *file, i);
    if (!main) return std::move(main).error();
    uint64_t b = main->main_data_begin;
    size_t j = i;
    while (b > 0 && j > 0) {
      --j;
      auto prev = frame_main_data(index, *file, j);
      if (!prev) return std::move(prev).error();
      if (b <= prev->own_length) break;
      b -= prev->own_length;
    }
    g = std::min(g, j);
  }

  const uint64_t start = index.offsets[g];
  auto range = FileRange::open(std::move(*file), start, saturating_sub(index.data_end, start));
  if (!range) return std::move(range).error();
  FeedFormat format{"mp3float", index.sample_rate, index.channels, index.samples_per_frame};
  auto state = open_feed(std::make_unique<IndexFeed>(std::move(*range), index_, g), format);
  if (!state) return std::move(state).error();
  state->set_skip(frame - g * n);
  state_ = std::move(*state);
  return {};
}

Result<bool> IndexedMp3Source::read(std::vector<float>& buffer) {
  if (!state_) return false;
  return decode_next(*state_, buffer);
}

}  // namespace sonivera
