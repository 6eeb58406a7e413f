// MPEG Layer III frame headers and the MP3 frame index: the byte offset of
// every audio frame, so that the player, the scan and the export can start
// decoding at any frame and copy frames without re-encoding.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "audio/input_file.h"
#include "core/error.h"

namespace sonivera {

enum class MpegVersion { Mpeg1, Mpeg2, Mpeg25 };

struct MpegHeader {
  uint64_t frame_len = 0;  // whole frame in bytes, header and padding included
  uint32_t sample_rate = 0;
  uint32_t kbps = 0;
  uint32_t samples_per_frame = 0;  // 1152 (MPEG-1) or 576
  uint16_t channels = 0;           // 1 in single-channel mode, else 2
  MpegVersion version = MpegVersion::Mpeg1;
  bool operator==(const MpegHeader&) const = default;
};

// Fields in the order of their stored form in the analysis cache.
struct Mp3Index {
  std::vector<uint64_t> offsets;  // every indexed audio frame, in file order
  uint32_t samples_per_frame = 0;
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
  uint32_t min_kbps = 0;
  uint32_t max_kbps = 0;
  uint32_t avg_kbps = 0;
  uint64_t data_end = 0;  // just after the last indexed frame
  bool operator==(const Mp3Index&) const = default;
};

// The facts of the 4-byte header at the start of `bytes`, or none when it is
// not a valid MPEG Layer III header. The CRC flag is bit 0 of bytes[1]
// (0: a 16-bit CRC follows the header).
std::optional<MpegHeader> parse_mpeg_header(std::span<const uint8_t> bytes);

// Bytes of side information after the header (and its CRC).
uint32_t side_info_length(MpegVersion version, uint16_t channels);

// Scans the whole file once. Xing/Info/VBRI frames are left out, so frame 0
// is the first audio frame.
Result<Mp3Index> build_mp3_index(const std::filesystem::path& path);

struct FrameMainData {
  uint32_t main_data_begin = 0;  // how far the frame reaches back into the reservoir
  uint64_t own_length = 0;       // main-data bytes inside the frame itself
  bool operator==(const FrameMainData&) const = default;
};

Result<FrameMainData> frame_main_data(const Mp3Index& index, File& file, size_t k);

// Exactly n bytes: the main data of the frames before frame k, in stream
// order, zero-filled at the front when the stream holds fewer.
Result<std::vector<uint8_t>> read_frames(const Mp3Index& index, File& file, size_t k, size_t n);

// A readable, seekable view of the bytes [offset, offset + len) of a file.
class FileRange {
 public:
  enum class From { Start, End, Current };

  // Seeks the file to `offset`.
  static Result<FileRange> open(File file, uint64_t offset, uint64_t len);

  // One read call: at most len − pos bytes, nothing at the end.
  Result<size_t> read(std::span<uint8_t> out);
  Status read_exact(std::span<uint8_t> out);
  // The new position inside the view; before its start is an error.
  Result<uint64_t> seek(int64_t offset, From from);
  uint64_t len() const { return len_; }
  uint64_t pos() const { return pos_; }

 private:
  FileRange(File file, uint64_t offset, uint64_t len) : file_(std::move(file)), offset_(offset), len_(len) {}

  File file_;
  uint64_t offset_;
  uint64_t len_;
  uint64_t pos_ = 0;
};

}  // namespace sonivera
