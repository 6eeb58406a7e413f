#include "audio/mp4_layout.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/byte_order.h"

namespace sonivera {
namespace {

using Bytes = std::span<const uint8_t>;

constexpr uint32_t type_of(const char (&s)[5]) {
  uint32_t type = 0;
  for (int i = 0; i < 4; ++i) type = type << 8 | static_cast<uint8_t>(s[i]);
  return type;
}

// Samples (and tracks times fragments) a file may declare for each of its
// bytes. The densest real sound, MACE 6:1, holds six sample frames in a byte
// and declares them in two tables; the library keeps up to 32 bytes for each.
constexpr uint64_t kPerByte = 16;
// The library reads boxes no deeper than ten levels.
constexpr int kMaxDepth = 12;
// A box the library parses that is larger than this is no real one (an
// hour-long video's moov is a few MB); it is refused rather than read.
constexpr uint64_t kMaxBox = uint64_t{512} << 20;

const std::string kTooManySamples = "the file declares more samples than it can hold";
const std::string kTooManyFragments = "the file declares more tracks and fragments than it can hold";
const std::string kBoxTooLarge = "a box of the movie header is too large";

uint64_t sat_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}
uint64_t sat_mul(uint64_t a, uint64_t b) {
  return b != 0 && a > std::numeric_limits<uint64_t>::max() / b ? std::numeric_limits<uint64_t>::max() : a * b;
}

Error overfull(uint32_t type) {
  const std::string name{static_cast<char>(type >> 24), static_cast<char>(type >> 16), static_cast<char>(type >> 8),
                         static_cast<char>(type)};
  return Error("the '" + name + "' box declares more than it holds");
}

// Each box of a run, as the library reads it: a box is cut to what holds it,
// size 0 runs to the end, and the run stops at a size shorter than a header.
template <class F>
Status for_each_box(Bytes bytes, F&& f) {
  uint64_t pos = 0;
  while (bytes.size() - pos >= 8) {
    const uint8_t* p = bytes.data() + pos;
    const uint64_t remaining = bytes.size() - pos;
    uint64_t size = get_be32(p);
    uint64_t header = 8;
    if (size == 1 && remaining >= 16) {
      size = get_be64(p + 8);
      header = 16;
    } else if (size == 0) {
      size = remaining;
    }
    if (size < header) break;
    const uint64_t payload = std::min(size - header, remaining - header);
    if (auto st = f(get_be32(p + 4), bytes.subspan(pos + header, payload)); !st) return st;
    pos += header + payload;
  }
  return {};
}

// The chunk-to-sample runs of an stsc box as the library keeps them: it
// repairs entries out of order (each takes the next one's values) before it
// lays the chunks out.
struct ChunkRun {
  int64_t first;
  int64_t samples;
};

// `stsc` holds every entry it declares.
std::vector<ChunkRun> chunk_runs(Bytes stsc) {
  std::vector<ChunkRun> runs;
  std::vector<int64_t> ids;
  const uint64_t n = get_be32(stsc.data() + 4);
  for (uint64_t i = 0; i < n; ++i) {
    const uint8_t* e = stsc.data() + 8 + i * 12;
    runs.push_back({static_cast<int32_t>(get_be32(e)), static_cast<int32_t>(get_be32(e + 4))});
    ids.push_back(static_cast<int32_t>(get_be32(e + 8)));
  }
  size_t count = runs.size();
  for (size_t i = count; i-- > 0;) {
    const int64_t first_min = static_cast<int64_t>(i) + 1;
    ChunkRun& r = runs[i];
    const bool invalid = (i + 1 < count && r.first >= runs[i + 1].first) || (i > 0 && r.first <= runs[i - 1].first) ||
                         r.first < first_min || r.samples < 1 || ids[i] < 1;
    if (!invalid) continue;
    if (i + 1 >= count) {
      if (r.samples == 0 && i > 0) {
        --count;
        continue;
      }
      r.first = std::max(r.first, first_min);
      if (i > 0 && r.first <= runs[i - 1].first) r.first = std::min<int64_t>(runs[i - 1].first + 1, INT32_MAX);
      r.samples = std::max<int64_t>(r.samples, 1);
      ids[i] = std::max<int64_t>(ids[i], 1);
      continue;
    }
    r = {runs[i + 1].first - 1, runs[i + 1].samples};
    ids[i] = ids[i + 1];
  }
  runs.resize(count);
  return runs;
}

// What an MP4 box costs the library, box by box, and in all.
class Walk {
 public:
  explicit Walk(uint64_t file_len) : budget_(sat_mul(file_len, kPerByte)) {}

  // Whether the library parses a box of this type (or may, for 'free').
  static bool parsed(uint32_t type);
  Status box(uint32_t type, Bytes p, int depth);
  Status finish() const;

 private:
  // The chunk tables of the track being read, the first of each as the
  // library keeps them.
  struct Track {
    std::optional<uint64_t> chunks;
    std::optional<Bytes> stsc;
  };

  Status boxes(Bytes bytes, int depth) {
    if (depth > kMaxDepth) return {};
    return for_each_box(bytes, [&](uint32_t type, Bytes p) { return box(type, p, depth); });
  }
  Status samples(uint64_t n);
  // A table of `count` entries of `entry` bytes after `head` bytes.
  static Status table(uint32_t type, Bytes p, uint64_t head, uint64_t entry, uint64_t count) {
    if (p.size() < head || sat_mul(count, entry) > p.size() - head) return overfull(type);
    return {};
  }
  Status trak(Bytes p, int depth);
  Status sample_entries(Bytes p, int depth);
  Status esds(Bytes p) const;
  Status cmov(Bytes p, int depth);

  const uint64_t budget_;
  uint64_t samples_ = 0;
  uint64_t tracks_ = 0;
  uint64_t fragments_ = 0;
  std::vector<Track> open_tracks_;
};

constexpr uint32_t kContainers[] = {type_of("moov"), type_of("trak"), type_of("mdia"), type_of("minf"),
                                    type_of("stbl"), type_of("dinf"), type_of("edts"), type_of("udta"),
                                    type_of("mvex"), type_of("moof"), type_of("traf"), type_of("tref"),
                                    type_of("sinf"), type_of("schi"), type_of("ilst"), type_of("mfra")};

bool Walk::parsed(uint32_t type) {
  switch (type) {
    case type_of("meta"): case type_of("free"): case type_of("hoov"): case type_of("wave"): case type_of("glbl"):
    case type_of("avcC"): case type_of("hvcC"): case type_of("av1C"): case type_of("cmov"): case type_of("stsd"):
    case type_of("esds"): case type_of("stco"): case type_of("co64"): case type_of("stss"): case type_of("stps"):
    case type_of("stsz"): case type_of("stz2"): case type_of("stsc"): case type_of("ctts"): case type_of("sbgp"):
    case type_of("sgpd"): case type_of("trun"): case type_of("senc"): case type_of("sidx"): case type_of("tfra"):
    case type_of("alac"):
      return true;
    default:
      return std::find(std::begin(kContainers), std::end(kContainers), type) != std::end(kContainers);
  }
}

Status Walk::samples(uint64_t n) {
  samples_ = sat_add(samples_, n);
  if (samples_ > budget_) return Error(kTooManySamples);
  return {};
}

Status Walk::finish() const {
  if (sat_mul(tracks_, fragments_) > budget_) return Error(kTooManyFragments);
  return {};
}

Status Walk::box(uint32_t type, Bytes p, int depth) {
  switch (type) {
    case type_of("trak"):
      return trak(p, depth);
    case type_of("moof"):
      ++fragments_;
      return boxes(p, depth + 1);
    case type_of("meta"): {
      // The library looks for the handler word by word (ISO meta boxes have
      // a version first, QuickTime ones do not) and reads boxes from there.
      if (p.size() > 8 && get_be32(p.data()) == type_of("hdlr")) return {};
      for (uint64_t at = 4; at + 8 < p.size(); at += 4) {
        if (get_be32(p.data() + at) != type_of("hdlr")) continue;
        if (depth + 1 > kMaxDepth) return {};
        return for_each_box(p.subspan(at - 4), [&](uint32_t child, Bytes c) {
          // A key list: every key is at least 8 bytes.
          if (child == type_of("keys")) return c.size() < 8 ? Status{} : table(child, c, 8, 8, get_be32(c.data() + 4));
          return box(child, c, depth + 1);
        });
      }
      return {};
    }
    case type_of("free"):
    case type_of("hoov"):
      // A movie header hidden in one of these is read as the movie header.
      if (p.size() >= 8 && (get_be32(p.data() + 4) == type_of("mvhd") || get_be32(p.data() + 4) == type_of("cmov"))) {
        return boxes(p, depth + 1);
      }
      return {};
    case type_of("wave"):
      // Read from its start, or after 8 bytes of an ALAC cookie, whose first
      // word the library may take as the frame length (see 'alac').
      if (p.size() >= 16 && get_be32(p.data() + 4) != type_of("frma")) {
        if (auto st = samples(get_be32(p.data())); !st) return st;
      }
      if (auto st = boxes(p, depth + 1); !st) return st;
      return p.size() > 8 ? boxes(p.subspan(8), depth + 1) : Status{};
    case type_of("alac"):
      // ALAC's configuration: the decoder keeps buffers of the frame length
      // it declares for each channel.
      return p.size() >= 8 ? samples(get_be32(p.data() + 4)) : Status{};
    case type_of("glbl"):
    case type_of("avcC"):
    case type_of("hvcC"):
    case type_of("av1C"):
      // Old files wrap a field box in codec data; only that is read as boxes.
      if (p.size() >= 10 && get_be32(p.data()) == p.size() && get_be32(p.data() + 4) == type_of("fiel")) {
        return boxes(p, depth + 1);
      }
      return {};
    case type_of("cmov"):
      return cmov(p, depth);
    case type_of("stsd"):
      return sample_entries(p, depth);
    case type_of("esds"):
      return esds(p);
    case type_of("stco"):
    case type_of("co64"): {
      if (p.size() < 8) return overfull(type);
      const uint64_t count = get_be32(p.data() + 4);
      if (auto st = table(type, p, 8, type == type_of("stco") ? 4 : 8, count); !st) return st;
      if (!open_tracks_.empty() && count != 0 && !open_tracks_.back().chunks) open_tracks_.back().chunks = count;
      return {};
    }
    case type_of("stss"):
    case type_of("stps"):
      if (p.size() < 8) return overfull(type);
      return table(type, p, 8, 4, get_be32(p.data() + 4));
    case type_of("stsz"): {
      if (p.size() < 12) return overfull(type);
      const uint64_t count = get_be32(p.data() + 8);
      // One size for all: nothing in the file backs the count.
      if (get_be32(p.data() + 4) != 0) return samples(count);
      return table(type, p, 12, 4, count);
    }
    case type_of("stz2"): {
      if (p.size() < 12) return overfull(type);
      const uint64_t bits = p[7];
      if (bits != 4 && bits != 8 && bits != 16 && bits != 32) return {};  // refused by the library
      // Packed fields, as many bytes as the library reads.
      return table(type, p, 12, 1, sat_add(sat_mul(get_be32(p.data() + 8), bits), 4) / 8);
    }
    case type_of("stsc"): {
      if (p.size() < 8) return overfull(type);
      const uint64_t count = get_be32(p.data() + 4);
      if (auto st = table(type, p, 8, 12, count); !st) return st;
      if (!open_tracks_.empty() && count != 0 && !open_tracks_.back().stsc) open_tracks_.back().stsc = p;
      return {};
    }
    case type_of("ctts"): {
      if (p.size() < 8) return overfull(type);
      const uint64_t count = get_be32(p.data() + 4);
      if (auto st = table(type, p, 8, 8, count); !st) return st;
      // The library unrolls the runs of an HEVC track, one entry a sample.
      uint64_t total = 0;
      for (uint64_t i = 0; i < count; ++i) total = sat_add(total, get_be32(p.data() + 8 + i * 8));
      return samples(total);
    }
    case type_of("sbgp"): {
      if (p.size() < 8) return overfull(type);
      const uint32_t grouping = get_be32(p.data() + 4);
      if (grouping != type_of("rap ") && grouping != type_of("sync")) return {};
      const uint64_t head = p[0] == 1 ? 16 : 12;
      if (p.size() < head) return overfull(type);
      const uint64_t count = get_be32(p.data() + head - 4);
      if (auto st = table(type, p, head, 8, count); !st) return st;
      uint64_t total = 0;
      for (uint64_t i = 0; i < count; ++i) total = sat_add(total, get_be32(p.data() + head + i * 8));
      return samples(total);
    }
    case type_of("sgpd"): {
      if (p.size() < 8 || get_be32(p.data() + 4) != type_of("sync")) return p.size() < 8 ? overfull(type) : Status{};
      const uint64_t head = 12 + (p[0] >= 1 ? 4 : 0) + (p[0] >= 2 ? 4 : 0);
      if (p.size() < head) return overfull(type);
      return table(type, p, head, 1, get_be32(p.data() + head - 4));
    }
    case type_of("trun"): {
      if (p.size() < 8) return overfull(type);
      const uint32_t flags = get_be32(p.data()) & 0xFFFFFF;
      const uint64_t count = get_be32(p.data() + 4);
      const uint64_t head = 8 + (flags & 0x1 ? 4 : 0) + (flags & 0x4 ? 4 : 0);
      const uint64_t entry = 4 * static_cast<uint64_t>(std::popcount(flags & 0xF00u));
      if (auto st = table(type, p, head, entry, count); !st) return st;
      return samples(count);
    }
    case type_of("senc"): {
      if (p.size() < 8) return overfull(type);
      const uint64_t count = get_be32(p.data() + 4);
      if (auto st = table(type, p, 8, (p[3] & 0x2) ? 2 : 0, count); !st) return st;
      return samples(count);
    }
    case type_of("sidx"): {
      const uint64_t head = p.empty() ? 0 : (p[0] == 0 ? 24 : 32);
      if (head == 0 || p.size() < head) return {};
      const uint64_t items = std::min<uint64_t>(get_be16(p.data() + head - 2), (p.size() - head) / 12);
      fragments_ = sat_add(fragments_, items);
      return {};
    }
    case type_of("tfra"): {
      if (p.size() < 16) return {};
      const uint32_t lengths = get_be32(p.data() + 8);
      const uint64_t entry = (p[0] == 1 ? 16 : 8) + ((lengths >> 4) & 3) + ((lengths >> 2) & 3) + (lengths & 3) + 3;
      fragments_ = sat_add(fragments_, std::min<uint64_t>(get_be32(p.data() + 12), (p.size() - 16) / entry));
      return {};
    }
    default:
      if (std::find(std::begin(kContainers), std::end(kContainers), type) != std::end(kContainers)) {
        return boxes(p, depth + 1);
      }
      return {};
  }
}

Status Walk::trak(Bytes p, int depth) {
  ++tracks_;
  open_tracks_.emplace_back();
  auto st = boxes(p, depth + 1);
  const Track track = open_tracks_.back();
  open_tracks_.pop_back();
  if (!st) return st;
  if (!track.chunks || !track.stsc) return {};
  // Sound stored as runs of frames is indexed by pieces of its chunks (at
  // least 160 frames each): the runs bound what that index holds.
  const auto runs = chunk_runs(*track.stsc);
  if (runs.empty() || runs.back().first > static_cast<int64_t>(*track.chunks)) return {};  // refused by the library
  uint64_t pieces = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    const int64_t next = i + 1 < runs.size() ? runs[i + 1].first : static_cast<int64_t>(*track.chunks) + 1;
    const auto chunks = static_cast<uint64_t>(next - runs[i].first);
    pieces = sat_add(pieces, sat_mul(chunks, static_cast<uint64_t>(runs[i].samples) / 160 + 1));
  }
  return samples(pieces);
}

Status Walk::sample_entries(Bytes p, int depth) {
  if (p.size() < 8) return {};
  const auto count = static_cast<int32_t>(get_be32(p.data() + 4));
  if (count <= 0 || static_cast<uint64_t>(count) > p.size() / 8 || count > 1024) return {};  // refused by the library
  uint64_t pos = 8;
  for (int32_t i = 0; i < count; ++i) {
    // The library reads every description it was told of, past the box too.
    if (p.size() - pos < 8) return overfull(type_of("stsd"));
    const uint64_t size = get_be32(p.data() + pos);
    if (size < 8) return {};  // refused by the library
    if (size > p.size() - pos) return overfull(type_of("stsd"));
    const Bytes entry = p.subspan(pos, size);
    // The boxes after a description's fields: where they start depends on
    // the kind of track and the description's version (sound 36, 52 or 72,
    // video 86 or after its colour table, others 16).
    std::vector<uint64_t> starts = {16, 36, 52, 72, 86};
    if (entry.size() >= 94) {
      const uint16_t depth_flags = get_be16(entry.data() + 82);
      const uint16_t bits = depth_flags & 0x1F;
      const bool own_colours = !(depth_flags & 0x20) && get_be16(entry.data() + 84) == 0;
      if ((bits == 1 || bits == 2 || bits == 4 || bits == 8) && own_colours) {
        const uint32_t start = get_be32(entry.data() + 86);
        const uint16_t end = get_be16(entry.data() + 92);
        starts.push_back(94 + (start <= 255 && end <= 255 && end >= start ? (end - start + 1) * uint64_t{8} : 0));
      }
    }
    for (uint64_t start : starts) {
      if (start + 8 > entry.size()) continue;
      if (auto st = boxes(entry.subspan(start), depth + 1); !st) return st;
    }
    pos += size;
  }
  return {};
}

// Fields read in order; a read past the end leaves the reader short.
struct Fields {
  Bytes p;
  uint64_t pos = 0;
  bool short_of_bytes = false;

  uint8_t byte() {
    if (pos >= p.size()) {
      short_of_bytes = true;
      return 0;
    }
    return p[pos++];
  }
  void skip(uint64_t n) {
    if (p.size() - std::min<uint64_t>(pos, p.size()) < n) short_of_bytes = true;
    pos = std::min<uint64_t>(sat_add(pos, n), p.size());
  }
  // An MPEG-4 descriptor's tag and length (up to four bytes of seven bits).
  uint8_t descriptor(uint32_t& len) {
    const uint8_t tag = byte();
    len = 0;
    for (int i = 0; i < 4; ++i) {
      const uint8_t c = byte();
      len = len << 7 | (c & 0x7F);
      if (!(c & 0x80)) break;
    }
    return tag;
  }
};

// The library reads the descriptors without regard to the box's end and
// allocates the decoder configuration's length before reading it.
Status Walk::esds(Bytes p) const {
  Fields f{p, 4, p.size() < 4};
  uint32_t len = 0;
  if (f.descriptor(len) == 3) {
    f.skip(2);  // stream id
    const uint8_t flags = f.byte();
    if (flags & 0x80) f.skip(2);
    if (flags & 0x40) f.skip(f.byte());
    if (flags & 0x20) f.skip(2);
  } else {
    f.skip(2);
  }
  const uint8_t tag = f.descriptor(len);
  if (f.short_of_bytes) return overfull(type_of("esds"));
  if (tag != 4) return {};
  const uint8_t object_type = f.byte();
  f.skip(12);
  const uint8_t config = f.descriptor(len);
  if (f.short_of_bytes) return overfull(type_of("esds"));
  // No configuration is read for MPEG-1 and MPEG-2 audio.
  if (config != 5 || object_type == 0x69 || object_type == 0x6B) return {};
  if (len > p.size() - f.pos) return overfull(type_of("esds"));
  return {};
}

// A compressed movie header: the library allocates the length it states,
// then inflates into it.
Status Walk::cmov(Bytes p, int depth) {
  if (p.size() < 24 || get_be32(p.data() + 4) != type_of("dcom") || get_be32(p.data() + 8) != type_of("zlib") ||
      get_be32(p.data() + 16) != type_of("cmvd")) {
    return {};
  }
  const uint64_t stated = get_be32(p.data() + 20);
  const Bytes packed = p.subspan(24);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return Error("inflating the movie header");
  std::vector<uint8_t> out;
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(std::min<uint64_t>(packed.size(), std::numeric_limits<uInt>::max()));
  int r = Z_OK;
  while (r == Z_OK && out.size() <= std::min(stated, kMaxBox)) {
    const size_t had = out.size();
    out.resize(had + 65536);
    z.next_out = out.data() + had;
    z.avail_out = 65536;
    r = inflate(&z, Z_NO_FLUSH);
    out.resize(out.size() - z.avail_out);
    if (r == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  if (stated > out.size()) return out.size() > kMaxBox ? Error(kBoxTooLarge) : overfull(type_of("cmov"));
  if (r != Z_STREAM_END || out.size() != stated) return {};  // the library fails to inflate it
  return boxes(out, depth + 1);
}

}  // namespace

Status check_mp4_layout(File& file, uint64_t begin, uint64_t len) {
  Walk walk(len);
  const auto read_box = [&](uint32_t type, uint64_t at, uint64_t payload) -> Status {
    if (payload > kMaxBox) return Error(kBoxTooLarge);
    std::vector<uint8_t> bytes(payload);
    if (auto st = file.seek(at); !st) return st;
    if (auto st = file.read_exact(bytes); !st) return st;
    return walk.box(type, bytes, 0);
  };
  uint64_t pos = begin;
  std::optional<uint64_t> last_mfra;
  while (len - pos >= 8) {
    uint8_t head[16];
    if (auto st = file.seek(pos); !st) return st;
    if (auto st = file.read_exact({head, 8}); !st) return st;
    uint64_t size = get_be32(head);
    uint64_t header = 8;
    if (size == 1 && len - pos >= 16) {
      if (auto st = file.read_exact({head + 8, 8}); !st) return st;
      size = get_be64(head + 8);
      header = 16;
    } else if (size == 0) {
      size = len - pos;
    }
    if (size < header) break;
    const uint64_t payload = std::min(size - header, len - pos - header);
    const uint32_t type = get_be32(head + 4);
    bool parsed = Walk::parsed(type);
    if (parsed && (type == type_of("free") || type == type_of("hoov"))) {
      // Read whole only when it hides a movie header.
      uint8_t inner[8];
      parsed = payload >= 8 && file.read_exact(inner).ok() &&
               (get_be32(inner + 4) == type_of("mvhd") || get_be32(inner + 4) == type_of("cmov"));
    }
    if (parsed) {
      if (auto st = read_box(type, pos + header, payload); !st) return st;
    }
    if (type == type_of("mfra")) last_mfra = pos;
    pos += header + payload;
  }
  // The library also finds the fragment index through the size in the
  // file's last four bytes, wherever that points.
  if (len >= 16) {
    uint8_t tail[8];
    if (auto st = file.seek(len - 4); !st) return st;
    if (auto st = file.read_exact({tail, 4}); !st) return st;
    const uint64_t size = get_be32(tail);
    if (size >= 16 && size <= len && last_mfra != len - size) {
      if (auto st = file.seek(len - size); !st) return st;
      if (auto st = file.read_exact(tail); !st) return st;
      if (get_be32(tail) == size && get_be32(tail + 4) == type_of("mfra")) {
        if (auto st = read_box(type_of("mfra"), len - size + 8, size - 8); !st) return st;
      }
    }
  }
  return walk.finish();
}

}  // namespace sonivera
