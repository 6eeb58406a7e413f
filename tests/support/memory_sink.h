// Byte sinks for writer tests: one that keeps everything in memory, and one
// that fails once a given number of bytes has been written.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "audio/output_file.h"

namespace sonivera::testing {

class MemorySink final : public ByteSink {
 public:
  // Writes that would take the total past `limit` bytes fail with ENOSPC,
  // writing nothing.
  explicit MemorySink(size_t limit = std::numeric_limits<size_t>::max()) : limit_(limit) {}

  Status write_all(std::span<const uint8_t> data) override {
    if (data.size() > limit_ - bytes.size()) return Error::os(ENOSPC);
    bytes.insert(bytes.end(), data.begin(), data.end());
    ++writes;
    return {};
  }
  uint64_t position() const override { return bytes.size(); }
  Status patch(uint64_t offset, std::span<const uint8_t> data) override {
    if (offset > bytes.size() || data.size() > bytes.size() - offset) return Error::os(EINVAL);
    std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return {};
  }

  std::vector<uint8_t> bytes;
  size_t writes = 0;

 private:
  size_t limit_;
};

}  // namespace sonivera::testing
