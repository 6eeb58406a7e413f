// What the fuzz harnesses share: the input written to a file of this
// process (most readers under test take a path or an open file), and the
// check that turns a broken property into a crash libFuzzer keeps.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace sonivera::fuzz {

// The bytes as the file "input" + `extension` in a folder removed when the
// fuzzer exits; the same file is rewritten for every input.
inline const std::filesystem::path& input_file(const uint8_t* data, size_t size, std::string_view extension) {
  static testing::TempDir dir = testing::TempDir::in_memory();
  static const std::filesystem::path path = dir / ("input" + std::string(extension));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return path;
}

// A property every input must keep; a broken one is a fault to fix.
inline void check(bool ok, const char* property) {
  if (ok) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace sonivera::fuzz
