#include "audio/matroska_layout.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_order.h"

namespace sonivera {
namespace {

constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kSeekHead = 0x114D9B74;
constexpr uint32_t kSeek = 0x4DBB;
constexpr uint32_t kSeekId = 0x53AB;
constexpr uint32_t kSeekPosition = 0x53AC;
constexpr uint32_t kTracks = 0x1654AE6B;
constexpr uint32_t kTrackEntry = 0xAE;
constexpr uint32_t kCodecId = 0x86;
constexpr uint32_t kCodecPrivate = 0x63A2;
constexpr uint32_t kCluster = 0x1F43B675;
constexpr uint32_t kBlockGroup = 0xA0;

// The elements a file may be cut short in: those holding others, whose
// children are then read up to the end.
constexpr uint32_t kHolders[] = {kSegment, kCluster, kBlockGroup, kTracks, kTrackEntry, kSeekHead,
                                 0x1C53BB6B /* Cues */, 0x1254C367 /* Tags */, 0x1043A770 /* Chapters */,
                                 0x1941A469 /* Attachments */, 0x1549A966 /* Info */};
// Any other element may run past the end by no more than this: the library
// allocates what it declares before finding the file shorter.
constexpr uint64_t kMaxCutShort = uint64_t{1} << 20;
// The library nests no deeper, and follows no more elements from its seek
// index.
constexpr int kMaxDepth = 16;
constexpr size_t kMaxSeekTargets = 64;

// The interleaved RealAudio codecs, whose codec data sizes a buffer.
constexpr std::string_view kRealAudio[] = {"A_REAL/COOK", "A_REAL/ATRC", "A_REAL/SIPR", "A_REAL/28_8"};

// ALAC frames a file may declare for each of its bytes, as for MP4 files.
constexpr uint64_t kFramesPerByte = 16;

const std::string kPastEnd = "a Matroska element runs past the end of the file";
const std::string kRealAudioBuffer = "a RealAudio track declares a larger buffer than the file holds";
const std::string kAlacFrames = "an ALAC track declares longer frames than the file can hold";

uint64_t sat_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

struct Header {
  uint32_t id;
  uint64_t data;                 // where the element's data starts
  std::optional<uint64_t> size;  // none for an unknown length
};

class Walk {
 public:
  Walk(File& file, uint64_t len) : file_(file), len_(len) {}

  // The elements of [pos, end) in order (only the first with `one`); where
  // one runs on to the end of what holds it (unknown length, or cut short),
  // its children follow.
  Status elements(uint64_t pos, uint64_t end, int depth, bool one = false);
  // Each element the seek index names, as the library reads it there.
  Status seek_targets();

 private:
  Result<std::vector<uint8_t>> read(uint64_t pos, uint64_t n);
  // None where the library finds no element (a bad number, or the end).
  Result<std::optional<Header>> header(uint64_t pos);
  // Calls `visit` with each child of [pos, end) in order, up to the first
  // that has no known size or does not end within `end`.
  template <class Visit>
  Status children(uint64_t pos, uint64_t end, Visit visit);
  Status track_entry(uint64_t pos, uint64_t end);
  Status seek(uint64_t pos, uint64_t end);

  File& file_;
  const uint64_t len_;
  std::optional<uint64_t> segment_data_;
  std::vector<uint64_t> targets_;
};

Result<std::vector<uint8_t>> Walk::read(uint64_t pos, uint64_t n) {
  std::vector<uint8_t> bytes(std::min(n, len_ - std::min(pos, len_)));
  if (auto st = file_.seek(pos); !st) return std::move(st).error();
  if (auto st = file_.read_exact(bytes); !st) return std::move(st).error();
  return bytes;
}

Result<std::optional<Header>> Walk::header(uint64_t pos) {
  auto b = read(pos, 12);
  if (!b) return std::move(b).error();
  const std::vector<uint8_t>& h = *b;
  if (h.size() < 2 || h[0] == 0) return std::optional<Header>{};
  const size_t id_len = static_cast<size_t>(std::countl_zero(h[0])) + 1;
  if (id_len > 4 || id_len >= h.size() || h[id_len] == 0) return std::optional<Header>{};
  const size_t size_len = static_cast<size_t>(std::countl_zero(h[id_len])) + 1;
  if (id_len + size_len > h.size()) return std::optional<Header>{};
  uint32_t id = 0;
  for (size_t i = 0; i < id_len; ++i) id = id << 8 | h[i];
  const uint8_t marker_free = static_cast<uint8_t>(0xFF >> size_len);
  uint64_t size = h[id_len] & marker_free;
  bool unknown = size == marker_free;
  for (size_t i = 1; i < size_len; ++i) {
    size = size << 8 | h[id_len + i];
    unknown = unknown && h[id_len + i] == 0xFF;
  }
  Header header{id, pos + id_len + size_len, std::nullopt};
  if (!unknown) header.size = size;
  return std::optional<Header>{header};
}

Status Walk::elements(uint64_t pos, uint64_t end, int depth, bool one) {
  while (pos < end && end - pos >= 2) {
    auto found = header(pos);
    if (!found) return std::move(found).error();
    if (!*found) return {};
    const Header h = **found;
    if (h.id == kSegment && !segment_data_) segment_data_ = h.data;
    if (!h.size) {
      pos = h.data;
      continue;
    }
    const uint64_t elem_end = sat_add(h.data, *h.size);
    if (elem_end > len_) {
      if (std::find(std::begin(kHolders), std::end(kHolders), h.id) != std::end(kHolders)) {
        pos = h.data;
        continue;
      }
      if (*h.size > kMaxCutShort) return Error(kPastEnd);
      return {};
    }
    if (elem_end > end) return {};  // the library refuses an element beyond what holds it
    if (depth < kMaxDepth) {
      Status st;
      switch (h.id) {
        case kSegment:
        case kSeekHead:
        case kTracks:
          st = elements(h.data, elem_end, depth + 1);
          break;
        case kSeek:
          st = seek(h.data, elem_end);
          break;
        case kTrackEntry:
          st = track_entry(h.data, elem_end);
          break;
        default:
          break;
      }
      if (!st) return st;
    }
    if (one) return {};
    pos = elem_end;
  }
  return {};
}

template <class Visit>
Status Walk::children(uint64_t pos, uint64_t end, Visit visit) {
  while (end - pos >= 2) {
    auto found = header(pos);
    if (!found) return std::move(found).error();
    if (!*found || !(*found)->size || sat_add((*found)->data, *(*found)->size) > end) break;
    const Header h = **found;
    if (auto st = visit(h); !st) return st;
    pos = h.data + *h.size;
  }
  return {};
}

Status Walk::seek(uint64_t pos, uint64_t end) {
  std::optional<uint32_t> id;
  std::optional<uint64_t> position;
  auto walked = children(pos, end, [&](const Header& h) -> Status {
    if ((h.id == kSeekId || h.id == kSeekPosition) && *h.size <= 8) {
      auto value = read(h.data, *h.size);
      if (!value) return std::move(value).error();
      uint64_t v = 0;
      for (uint8_t b : *value) v = v << 8 | b;
      if (h.id == kSeekId) id = static_cast<uint32_t>(v);
      else position = v;
    }
    return {};
  });
  if (!walked) return walked;
  // Clusters named there are not read there.
  if (id && position && *id != kCluster && segment_data_ && targets_.size() < kMaxSeekTargets) {
    const uint64_t target = sat_add(*segment_data_, *position);
    if (target < len_ && std::find(targets_.begin(), targets_.end(), target) == targets_.end()) {
      targets_.push_back(target);
    }
  }
  return {};
}

Status Walk::track_entry(uint64_t pos, uint64_t end) {
  std::string codec;
  std::optional<std::pair<uint64_t, uint64_t>> codec_data;
  auto walked = children(pos, end, [&](const Header& h) -> Status {
    if (h.id == kCodecId) {
      auto name = read(h.data, std::min<uint64_t>(*h.size, 32));
      if (!name) return std::move(name).error();
      codec.assign(name->begin(), name->end());
    } else if (h.id == kCodecPrivate) {
      codec_data = {h.data, *h.size};
    }
    return {};
  });
  if (!walked) return walked;
  if (!codec_data) return {};
  // ALAC's configuration starts with the frame length; the decoder keeps
  // buffers of it for each channel.
  if (codec.starts_with("A_ALAC") && codec_data->second >= 4) {
    auto frame = read(codec_data->first, 4);
    if (!frame) return std::move(frame).error();
    if (get_be32(frame->data()) / kFramesPerByte > len_) return Error(kAlacFrames);
  }
  const bool real_audio = std::any_of(std::begin(kRealAudio), std::end(kRealAudio),
                                      [&](std::string_view prefix) { return codec.starts_with(prefix); });
  if (!real_audio || codec_data->second < 46) return {};
  auto fields = read(codec_data->first, 46);
  if (!fields) return std::move(fields).error();
  // Sub-packets per block times the frame size.
  const uint64_t buffer = get_be16(fields->data() + 40);
  const uint64_t frame = get_be16(fields->data() + 42);
  if (buffer * frame > len_) return Error(kRealAudioBuffer);
  return {};
}

Status Walk::seek_targets() {
  // The library reads one element there; a target may hold a seek index of
  // its own.
  for (size_t i = 0; i < targets_.size(); ++i) {
    if (auto st = elements(targets_[i], len_, 1, true); !st) return st;
  }
  return {};
}

}  // namespace

Status check_matroska_layout(File& file, uint64_t begin, uint64_t end) {
  Walk walk(file, end);
  if (auto st = walk.elements(begin, end, 0); !st) return st;
  return walk.seek_targets();
}

}  // namespace sonivera
