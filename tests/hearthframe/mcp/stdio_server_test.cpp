/*
 * Runs the server loop over two pipes and checks the bytes it writes and the tool calls it hands
 * on. Each test goes through serve, which fills the input pipe, closes it, lets the loop run to
 * its end and then drains the output. This order lets a single thread play both sides, as long as
 * neither direction fills its pipe. The cases cover line ends, invalid text, long lines and the
 * order of answers.
 */
#include "hearthframe/mcp/stdio_server.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hearthframe::mcp {
namespace {

using sonivera::json::Array;
using sonivera::json::Value;

McpServer plain_server() {
  return McpServer{.name = "t", .version = "1", .instructions = "", .tools_list = [] { return Value(Array{}); }};
}

struct Served {
  std::string output;
  std::vector<std::string> calls;
};

// Feeds the input through a pipe and collects everything written back.
// Inputs and outputs stay below a pipe's buffer, so one thread is enough.
Served serve(std::string_view input) {
  int in[2], out[2];
  EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  // The input is complete and its write end closed before the loop starts, so the loop finds the
  // end of input instead of waiting for more.
  EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(in[1]);
  Served served;
  // The handler refuses each tool with its name in the message, so the output shows which call an
  // answer belongs to.
  serve_descriptors(in[0], out[1], plain_server(), [&](std::string_view name, const Value& arguments) -> ToolResult {
    served.calls.push_back(std::string(name) + " " + json_text(arguments));
    return ToolErr{"no tool " + std::string(name)};
  });
  ::close(in[0]);
  ::close(out[1]);
  // The write end of the output has to be closed by now: while it is open, read would block after
  // the last byte instead of returning 0.
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(out[0], chunk, sizeof chunk)) > 0) served.output.append(chunk, static_cast<size_t>(n));
  ::close(out[0]);
  return served;
}

// Includes the line feed that ends each answer, so answers can be joined with +.
std::string pong(std::string_view id) { return R"({"id":)" + std::string(id) + R"(,"jsonrpc":"2.0","result":{}})" "\n"; }

TEST(StdioServer, ReadsLineEndsOfBothKindsAndALastLineWithoutOne) {
  struct Case { std::string_view name, input; std::string output; };
  // In the second case the empty line between the two requests gets no answer.
  const Case cases[] = {
      {"line feeds", "{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,\"method\":\"ping\"}\n", pong("1") + pong("2")},
      {"carriage returns", "{\"id\":1,\"method\":\"ping\"}\r\n\r\n{\"id\":2,\"method\":\"ping\"}\r\n", pong("1") + pong("2")},
      {"no final line feed", "{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,\"method\":\"ping\"}", pong("1") + pong("2")},
      {"empty input", "", ""},
      {"a second carriage return is white space", "{\"id\":1,\"method\":\"ping\"}\r\r\n", pong("1")},
  };
  for (const Case& c : cases) EXPECT_EQ(serve(c.input).output, c.output) << c.name;
}

TEST(StdioServer, ALineThatIsNotUtf8EndsTheLoopWithoutAnAnswer) {
  // The third line is a valid ping, and its missing answer shows that the loop has stopped rather
  // than skipped the bad line.
  const Served served = serve("{\"id\":1,\"method\":\"ping\"}\n{\"id\":\"\xff\",\"method\":\"ping\"}\n{\"id\":3,\"method\":\"ping\"}\n");
  EXPECT_EQ(served.output, pong("1"));
}

TEST(StdioServer, ALineLongerThanOneReadIsKeptWhole) {
  // With its quotes the id is 20002 bytes and comes back in full, so input and output both stay
  // well under the usual 64 KiB of a Linux pipe.
  const std::string id = "\"" + std::string(20000, 'x') + "\"";
  EXPECT_EQ(serve("{\"id\":" + id + ",\"method\":\"ping\"}\n{\"id\":2,\"method\":\"ping\"}\n").output, pong(id) + pong("2"));
}

TEST(StdioServer, ToolCallsReachTheHandlerAndItsAnswerIsWrittenInOrder) {
  const Served served = serve(
      "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"detect\",\"arguments\":{\"path\":\"/a.wav\"}}}\n"
      "{\"id\":2,\"method\":\"tools/call\"}\n"
      "{\"id\":3,\"method\":\"ping\"}\n");
  // A call without params reaches the handler with an empty name and null arguments, which the
  // recorder joins as " null".
  EXPECT_EQ(served.calls, (std::vector<std::string>{"detect {\"path\":\"/a.wav\"}", " null"}));
  EXPECT_EQ(served.output,
            R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"no tool detect","type":"text"}],"isError":true}})"
            "\n"
            R"({"id":2,"jsonrpc":"2.0","result":{"content":[{"text":"no tool ","type":"text"}],"isError":true}})"
            "\n" +
                pong("3"));
}

}  // namespace
}  // namespace hearthframe::mcp
