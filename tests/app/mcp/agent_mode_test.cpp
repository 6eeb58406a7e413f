// The built program in agent mode, driven through its pipes line by line.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/stdio_child.h"

namespace sonivera {
namespace {

using testing::StdioChild;

constexpr const char* kInitialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},)"
    R"("clientInfo":{"name":"raw","version":"1"}}})";

bool exited_zero(const std::optional<int>& status) { return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0; }

TEST(AgentMode, EchoesIdsAndAnswersInitializeTheSameEachTime) {
  StdioChild server(SONIVERA_BINARY, {"mcp"});
  ASSERT_TRUE(server.started());
  EXPECT_EQ(server.request(R"({"jsonrpc":"2.0","id":{"k":[1]},"method":"ping"})"),
            R"({"id":{"k":[1]},"jsonrpc":"2.0","result":{}})");
  auto first = server.request(kInitialize);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->rfind(R"({"id":0,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"instructions":"Sonivera )", 0), 0u)
      << *first;
  // The client's notification gets no answer; the next request is answered as the first was.
  ASSERT_TRUE(server.write(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"));
  EXPECT_EQ(server.request(kInitialize), first);
  server.close_stdin();
  EXPECT_EQ(server.read_line(), std::nullopt);
  EXPECT_TRUE(exited_zero(server.wait()));
}

TEST(AgentMode, NestingBeyondTheLimitIsNotJsonAndWithinItIsSilent) {
  StdioChild server(SONIVERA_BINARY, {"mcp"});
  ASSERT_TRUE(server.started());
  const std::string within = std::string(127, '[') + std::string(127, ']');
  const std::string beyond = std::string(128, '[') + std::string(128, ']');
  ASSERT_TRUE(server.write(within + "\n"));
  // Had the 127 levels been answered, that answer would come before the pong.
  EXPECT_EQ(server.request(R"({"id":1,"method":"ping"})"), R"({"id":1,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(server.request(beyond), R"({"error":{"code":-32700,"message":"not JSON"},"id":null,"jsonrpc":"2.0"})");
}

TEST(AgentMode, TwoRequestsInOneWriteAreAnsweredInOrderOneLineEach) {
  StdioChild server(SONIVERA_BINARY, {"mcp"});
  ASSERT_TRUE(server.started());
  ASSERT_TRUE(server.write("{\"id\":1,\"method\":\"ping\"}\r\n{\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"nope\"}}\n"));
  EXPECT_EQ(server.read_line(), "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  EXPECT_EQ(server.read_line(),
            "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"no tool nope\",\"type\":\"text\"}],"
            "\"isError\":true}}\n");
}

TEST(AgentMode, AClosedOutputNeitherKillsNorStopsTheServer) {
  // Our own writes to a server that died would raise SIGPIPE here.
  std::signal(SIGPIPE, SIG_IGN);
  StdioChild server(SONIVERA_BINARY, {"mcp"});
  ASSERT_TRUE(server.started());
  ASSERT_EQ(server.request(R"({"id":1,"method":"ping"})"), R"({"id":1,"jsonrpc":"2.0","result":{}})");
  server.close_stdout();
  // Far more than a pipe holds: it all goes in only if the server reads on.
  std::string pings;
  for (int i = 0; i < 20000; ++i) pings += R"({"id":)" + std::to_string(i) + R"(,"method":"ping"})" "\n";
  EXPECT_TRUE(server.write(pings));
  server.close_stdin();
  EXPECT_TRUE(exited_zero(server.wait()));
}

}  // namespace
}  // namespace sonivera
