/*
 * Cuts a pipe's bytes into lines, refilling the buffer only once it is used up, so a line split
 * between reads gathers in next()'s own string.
 */
#include "platform/process/line_reader.h"

#include <algorithm>

#include "core/text.h"

namespace platform {

LineReader::LineReader(Pipe pipe, InvalidUtf8 invalid)
    : pipe_(std::move(pipe)), invalid_(invalid), buffer_(kBufferBytes) {}

std::optional<std::string> LineReader::next() {
  if (done_) return std::nullopt;
  std::string line;
  bool complete = false;
  while (!complete) {
    if (begin_ == end_) {
      auto n = pipe_.read(buffer_);
      if (!n) {
        done_ = true;
        return std::nullopt;
      }
      if (*n == 0) {
        done_ = true;
        if (line.empty()) return std::nullopt;
        break;
      }
      begin_ = 0;
      end_ = *n;
    }
    const auto first = buffer_.begin() + static_cast<std::ptrdiff_t>(begin_);
    const auto last = buffer_.begin() + static_cast<std::ptrdiff_t>(end_);
    const auto newline = std::find(first, last, '\n');
    line.append(first, newline);
    complete = newline != last;
    // Without a newline this equals end_, which makes the next turn read again; with one, it skips
    // past it.
    begin_ = static_cast<size_t>(newline - buffer_.begin()) + (complete ? 1 : 0);
  }
  if (complete && !line.empty() && line.back() == '\r') line.pop_back();
  // Checked on the whole line, since one character's bytes may be split between two reads.
  if (sonivera::is_valid_utf8(line)) return line;
  if (invalid_ == InvalidUtf8::replace) return sonivera::utf8_lossy(line);
  done_ = true;
  return std::nullopt;
}

void LineReader::close() { pipe_.close(); }

}  // namespace platform
