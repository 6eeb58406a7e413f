/*
 * Feeds bytes through a pipe into a LineReader and compares the lines that come out with a table.
 * The writing end is filled and closed before reading starts, so a single thread is enough and the
 * reader meets a real end of input. Valid text is run under both InvalidUtf8 choices, and broken
 * text shows where they differ.
 */
#include "platform/process/line_reader.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using platform::InvalidUtf8;
using platform::LineReader;

// Every line the reader gives for `bytes` written by a finished writer.
std::vector<std::string> read_lines(const std::string& bytes, InvalidUtf8 invalid) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  // The pipe's buffer (64 KiB) holds every case, so the write cannot block.
  if (::write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("write");
  ::close(fds[1]);
  // The writing end is already closed here; with it open, the read after the last byte would wait
  // forever.
  LineReader reader(platform::Pipe(fds[0]), invalid);
  std::vector<std::string> lines;
  while (auto line = reader.next()) lines.push_back(*line);
  EXPECT_EQ(reader.next(), std::nullopt) << "nothing after the end";
  return lines;
}

TEST(LineReader, SplitsAtLineFeedsAndDropsOneCarriageReturn) {
  const std::string long_line(20000, 'x');
  // A "\r\n" across the buffer's edge still counts as one line end.
  const std::string edge = std::string(LineReader::kBufferBytes - 1, 'y') + "\r\nz";
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> want;
  };
  // In the edge case the "\r" is the last byte of a full buffer and the "\n" the first of the
  // next.
  const Case cases[] = {
      {"empty", "", {}},
      {"plain", "a\nb\n", {"a", "b"}},
      {"crlf", "a\r\nb\r\n", {"a", "b"}},
      {"one cr only", "a\r\r\n", {"a\r"}},
      {"cr alone stays", "a\rb\n", {"a\rb"}},
      {"blank lines", "\n\na\n", {"", "", "a"}},
      {"last line without lf", "a\nb", {"a", "b"}},
      {"longer than the buffer", long_line + "\nend\n", {long_line, "end"}},
      {"crlf over the buffer edge", edge, {std::string(LineReader::kBufferBytes - 1, 'y'), "z"}},
      {"utf-8", "caf\xc3\xa9\n", {"caf\xc3\xa9"}},
  };
  // All these inputs are valid UTF-8, so both choices must give the same lines.
  for (const auto& c : cases)
    for (auto invalid : {InvalidUtf8::end, InvalidUtf8::replace})
      EXPECT_EQ(read_lines(c.bytes, invalid), c.want) << c.name;
}

TEST(LineReader, ALineThatIsNotUtf8EndsTheReadingOrIsRepaired) {
  // With end, the bad line and the good one after it are both lost. With replace, the two bad
  // bytes become two U+FFFD characters, three bytes each.
  const std::string bytes = "out_time_us=1\nbad \xff\xfe line\nout_time_us=2\n";
  EXPECT_EQ(read_lines(bytes, InvalidUtf8::end), (std::vector<std::string>{"out_time_us=1"}));
  EXPECT_EQ(read_lines(bytes, InvalidUtf8::replace),
            (std::vector<std::string>{"out_time_us=1", "bad \xef\xbf\xbd\xef\xbf\xbd line", "out_time_us=2"}));
}

}  // namespace
