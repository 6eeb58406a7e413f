// A file opened for reading, closed when dropped: the byte source under the
// decoders, the MP3 index, the box reader and the byte copy of the export.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "core/error.h"
#include "core/file_descriptor.h"

namespace sonivera {

class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}

  bool is_open() const { return static_cast<bool>(fd_); }
  // One read call: up to `out.size()` bytes, 0 at the end of the file.
  Result<size_t> read(std::span<uint8_t> out);
  // Reads until `out` is full; the end of the file first is an error.
  Status read_exact(std::span<uint8_t> out);
  Status seek(uint64_t offset);
  Result<uint64_t> size() const;

 private:
  UniqueFd fd_;
};

// Opens the regular file `path` for reading, never blocking. The error reads
// "opening {path}" with the system's error as its cause, or "{path} is not a
// regular file" for a FIFO, socket or device.
Result<File> open_file(const std::filesystem::path& path);

}  // namespace sonivera
