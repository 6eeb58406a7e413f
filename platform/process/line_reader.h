// Reads a child's output pipe line by line through an 8 KiB buffer while the
// child runs, for the ffmpeg runner (progress lines) and the downloads
// (yt-dlp's marked lines). Lines may be longer than the buffer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/process.h"

namespace platform {

// What a line that is not UTF-8 does.
enum class InvalidUtf8 {
  end,      // ends the reading, as if the output had ended
  replace,  // its invalid bytes become U+FFFD
};

class LineReader {
 public:
  static constexpr size_t kBufferBytes = 8192;

  LineReader(Pipe pipe, InvalidUtf8 invalid);

  // The next line without its "\n" and one "\r" before it; a last line
  // without "\n" counts too. None at the end of the output, after a read
  // error (the unfinished line is dropped) or at a line that ends the
  // reading, and none ever after.
  std::optional<std::string> next();
  // Closes the pipe; the writer sees a broken pipe from then on.
  void close();

 private:
  Pipe pipe_;
  InvalidUtf8 invalid_;
  std::vector<char> buffer_;
  size_t begin_ = 0;  // the unread bytes of the buffer are [begin_, end_)
  size_t end_ = 0;
  bool done_ = false;
};

}  // namespace platform
