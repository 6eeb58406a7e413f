// Where the engine's writers put their bytes, and the output file they
// usually write to: created or emptied, written through an 8 KiB buffer,
// forced to the disk before it is renamed into place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/error.h"
#include "core/file_descriptor.h"

namespace sonivera {

// Where encoders stream their output. Formats whose header is known only at
// the end (FLAC's STREAMINFO, MP3's LAME tag, a WAV's sizes) write a
// placeholder first and patch it once the rest is written:
//
//   const uint64_t at = sink.position();
//   sink.write_all(placeholder);
//   ... stream the data with write_all ...
//   sink.patch(at, final_header);
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual Status write_all(std::span<const uint8_t> bytes) = 0;
  // Bytes written so far: the offset of the next write.
  virtual uint64_t position() const = 0;
  // Writes `bytes` over earlier output at `offset`; the range must lie
  // before position(), which does not move.
  virtual Status patch(uint64_t offset, std::span<const uint8_t> bytes) = 0;
};

// A sink that keeps its bytes in memory: short outputs such as the A/B
// excerpt's MP3.
class VectorSink final : public ByteSink {
 public:
  Status write_all(std::span<const uint8_t> bytes) override;
  uint64_t position() const override { return bytes.size(); }
  Status patch(uint64_t offset, std::span<const uint8_t> bytes) override;

  std::vector<uint8_t> bytes;
};

// A file opened for writing; closed when dropped. Errors are the system's.
class OutputFile final : public ByteSink {
 public:
  static constexpr size_t kBufferBytes = 8192;

  // Creates the file, or empties an existing one.
  static Result<OutputFile> create(const std::filesystem::path& path);


  Status write_all(std::span<const uint8_t> bytes) override;
  uint64_t position() const override { return flushed_ + buffer_.size(); }
  Status patch(uint64_t offset, std::span<const uint8_t> bytes) override;
  // Writes out the buffer, forces the contents to the disk and closes.
  Status finish();

 private:
  explicit OutputFile(int fd);
  Status flush();

  UniqueFd fd_;
  std::vector<uint8_t> buffer_;
  uint64_t flushed_ = 0;  // bytes handed to the system
};

// A temporary file being written: deleted when dropped unless keep() was
// called, so that no failure leaves a partial file behind.
class TempFileGuard {
 public:
  explicit TempFileGuard(std::filesystem::path path) : path_(std::move(path)) {}
  ~TempFileGuard();
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

// Renames a finished file over `target`; the error is the system's.
Status rename_into_place(const std::filesystem::path& temp, const std::filesystem::path& target);

}  // namespace sonivera
