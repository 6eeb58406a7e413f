/*
 * Feeds single JSON-RPC lines to handle_message and checks which of three outcomes comes back: a
 * reply, silence, or a tool call left for the application. Replies are compared as exact text,
 * which works because objects are written with their keys sorted. The tests go from plain requests
 * through initialize to the tool methods, where a fake library is installed for the scope of a
 * test and records the names it is asked for. The last test checks how a tool's outcome is turned
 * into a reply.
 */
#include "hearthframe/mcp/mcp_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_reader.h"
#include "hearthframe/library/mcp/library_tools.h"

namespace hearthframe::mcp {
namespace {

using sonivera::json::Array;
using sonivera::json::Object;
using sonivera::json::Value;

// The application's own list holds one tool, "own", so that a merged list shows which entries came
// from the library. The flag alone decides whether the library takes part.
McpServer test_server(bool library_tools) {
  return McpServer{
      .name = "test",
      .version = "1.2",
      .instructions = "Test server.",
      .tools_list = [] { return Value(Array{Value(Object{{"name", "own"}})}); },
      .library_tools = library_tools,
  };
}

// The reply's text, or "silent"; a tool call shows as "call".
std::string answer(const McpServer& server, std::string_view line) {
  // The text "call" carries no details; tests that care about a call's contents take the ToolCall
  // out of the variant themselves.
  HandledMessage m = handle_message(server, line);
  if (auto* reply = std::get_if<Reply>(&m)) return json_text(reply->message);
  if (std::holds_alternative<Silent>(m)) return "silent";
  return "call";
}

TEST(McpServer, AnswersRequestsAndStaysSilentForEverythingWithoutAnId) {
  struct Case { std::string line; std::string_view expected; };
  // 127 nested arrays are still parsed, and stay unanswered because the value is no object. One
  // more level around them, 128 in all, is reported as not JSON, so the pair pins the depth limit
  // from both sides.
  const std::string deep = std::string(127, '[') + std::string(127, ']');
  // An id counts as present even when it is null, and it is echoed with its type unchanged, be it
  // text, a fraction or an object. Text that fails to parse has no id to echo, so its error
  // carries null. A missing method and one that is not a string both count as the empty name,
  // hence the message ending in a space.
  const Case cases[] = {
      {"", "silent"},
      {" \t ", "silent"},
      {"\xc2\xa0\xe2\x80\x83", "silent"},  // Unicode white space only
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "silent"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", "silent"},  // a batch is never answered
      {"5", "silent"},
      {R"("ping")", "silent"},
      {deep, "silent"},
      {R"({"id":7,"method":"ping"})", R"({"id":7,"jsonrpc":"2.0","result":{}})"},
      {R"({"method":"ping","id":"a"})", R"({"id":"a","jsonrpc":"2.0","result":{}})"},
      {R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
      {R"( {"id":{"k":[1]},"method":"ping"} )", R"({"id":{"k":[1]},"jsonrpc":"2.0","result":{}})"},
      {R"({"id":1.5,"method":"ping"})", R"({"id":1.5,"jsonrpc":"2.0","result":{}})"},
      {"{", R"({"error":{"code":-32700,"message":"not JSON"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":"ping"} {"id":2,"method":"ping"})",
       R"({"error":{"code":-32700,"message":"not JSON"},"id":null,"jsonrpc":"2.0"})"},
      {"[" + deep + "]", R"({"error":{"code":-32700,"message":"not JSON"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":1})", R"({"error":{"code":-32601,"message":"no method "},"id":1,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":5})", R"({"error":{"code":-32601,"message":"no method "},"id":1,"jsonrpc":"2.0"})"},
      {R"({"id":1,"result":{}})", R"({"error":{"code":-32601,"message":"no method "},"id":1,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":"resources/list"})",
       R"({"error":{"code":-32601,"message":"no method resources/list"},"id":1,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":"Ping"})", R"({"error":{"code":-32601,"message":"no method Ping"},"id":1,"jsonrpc":"2.0"})"},
  };
  const McpServer server = test_server(false);
  for (const Case& c : cases) EXPECT_EQ(answer(server, c.line), c.expected) << c.line;
}

TEST(McpServer, InitializeTakesAnOlderProtocolVersionAndOtherwiseOurs) {
  struct Case { std::string_view params, version; };
  // The versions are compared as text: "2025-06-1" and "" sort before "2025-06-18" and are echoed,
  // while "2025-06-18a" sorts after it and is answered with the server's own. A version that is
  // not a string, or params that are no object, also give the server's own.
  const Case cases[] = {
      {R"({"protocolVersion":"2024-11-05"})", "2024-11-05"},
      {R"({"protocolVersion":"2025-06-18"})", "2025-06-18"},
      {R"({"protocolVersion":"2025-06-1"})", "2025-06-1"},  // a prefix sorts first
      {R"({"protocolVersion":""})", ""},
      {R"({"protocolVersion":"2025-06-18a"})", "2025-06-18"},
      {R"({"protocolVersion":"2025-11-25"})", "2025-06-18"},
      {R"({"protocolVersion":20250618})", "2025-06-18"},
      {R"(["2024-11-05"])", "2025-06-18"},
      {"null", "2025-06-18"},
  };
  const McpServer server = test_server(false);
  for (const Case& c : cases) {
    // The params go into the line unquoted, so a case can supply a JSON value of another type,
    // such as an array or null.
    const std::string line = R"({"id":1,"method":"initialize","params":)" + std::string(c.params) + "}";
    EXPECT_EQ(answer(server, line),
              R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"instructions":"Test server.",)"
              R"("protocolVersion":")" + std::string(c.version) + R"(","serverInfo":{"name":"test","version":"1.2"}}})")
        << c.params;
  }
}

TEST(McpServer, InstructionsCarryTheLibraryParagraphWhenItsToolsAreServed) {
  // std::get throws if the message was not answered with a Reply, which fails the test. The
  // request has no params at all, and initialize still has to answer it.
  auto instructions = [](bool library) {
    HandledMessage m = handle_message(test_server(library), R"({"id":1,"method":"initialize"})");
    return std::get<Reply>(m).message.find("result")->find("instructions")->as_string();
  };
  EXPECT_EQ(instructions(false), "Test server.");
  EXPECT_EQ(instructions(true), "Test server. " + std::string(library::library_instructions));
}

// The fake below holds a reference to this object, so a test declares the spy before the
// ScopedLibraryTools that uses it.
struct LibrarySpy {
  std::vector<std::string> asked;
};

LibraryTools fake_library(LibrarySpy& spy) {
  return LibraryTools{
      .list = [] { return Array{Value(Object{{"name", "lib_a"}}), Value(Object{{"name", "lib_b"}})}; },
      .call = [&spy](std::string_view name, const Value& arguments) -> std::optional<ToolResult> {
        spy.asked.emplace_back(name);
        // This value hands the call back to the server, which then passes it to the application.
        // The name is recorded before the check, so refused names show up in the spy too.
        if (name != "lib_a") return library::NotLibraryTool;
        // The arguments are echoed inside the result, so the reply proves that they arrived. "z"
        // is put before "a" to make the sorting visible.
        return ToolOk{Object{{"z", Value(true)}, {"a", arguments}}};
      },
  };
}

TEST(McpServer, ToolsListAppendsTheLibraryToolsOnlyToAnArrayAndOnlyWhenServed) {
  LibrarySpy spy;
  ScopedLibraryTools library(fake_library(spy));
  const char* request = R"({"id":2,"method":"tools/list","params":{"cursor":"x"}})";
  EXPECT_EQ(answer(test_server(true), request),
            R"({"id":2,"jsonrpc":"2.0","result":{"tools":[{"name":"own"},{"name":"lib_a"},{"name":"lib_b"}]}})");
  EXPECT_EQ(answer(test_server(false), request), R"({"id":2,"jsonrpc":"2.0","result":{"tools":[{"name":"own"}]}})");
  McpServer odd = test_server(true);
  // With an object in place of an array there is nothing to append to: the value is passed through
  // and the library tools are left out, even though they are served.
  odd.tools_list = [] { return Value(Object{{"b", 1}, {"a", 2}}); };
  EXPECT_EQ(answer(odd, request), R"({"id":2,"jsonrpc":"2.0","result":{"tools":{"a":2,"b":1}}})");
}

TEST(McpServer, ToolCallsGoToTheLibraryFirstAndTheRestToTheApplication) {
  LibrarySpy spy;
  ScopedLibraryTools library(fake_library(spy));
  const McpServer server = test_server(true);

  // The library's answer is the reply, its members in key order in the text.
  EXPECT_EQ(answer(server, R"({"id":3,"method":"tools/call","params":{"name":"lib_a","arguments":{"y":1,"x":[2]}}})"),
            R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"{\"a\":{\"x\":[2],\"y\":1},\"z\":true}",)"
            R"("type":"text"}],"isError":false}})");

  // The library refuses "export", so the application gets the name, the request's id, the
  // arguments as sent and the progress token taken from _meta.
  HandledMessage other = handle_message(
      server, R"({"id":"c","method":"tools/call","params":{"name":"export","arguments":[1],"_meta":{"progressToken":9}}})");
  EXPECT_EQ(std::get<ToolCall>(other), (ToolCall{"export", "c", Value(Array{Value(1)}), Value(9)}));

  HandledMessage bare = handle_message(server, R"({"id":4,"method":"tools/call"})");
  EXPECT_EQ(std::get<ToolCall>(bare), (ToolCall{"", 4, Value(), Value()}));

  // Members of the wrong type count as missing: the number 7 gives an empty name, and a _meta that
  // is no object gives a null token, just as in the bare call above.
  HandledMessage odd = handle_message(server, R"({"id":5,"method":"tools/call","params":{"name":7,"_meta":3}})");
  EXPECT_EQ(std::get<ToolCall>(odd), (ToolCall{"", 5, Value(), Value()}));
  // Each of the four calls was offered to the library first, including the two with an empty name.
  EXPECT_EQ(spy.asked, (std::vector<std::string>{"lib_a", "export", "", ""}));

  // Without the library's tools, even its names reach the application.
  spy.asked.clear();
  HandledMessage direct = handle_message(test_server(false), R"({"id":6,"method":"tools/call","params":{"name":"lib_a"}})");
  EXPECT_EQ(std::get<ToolCall>(direct).name, "lib_a");
  EXPECT_TRUE(spy.asked.empty());
}

TEST(McpServer, AToolsFailureIsAResultWithIsErrorNotAProtocolError) {
  EXPECT_EQ(json_text(tool_result(Value(8), ToolErr{"no tool x"})),
            R"({"id":8,"jsonrpc":"2.0","result":{"content":[{"text":"no tool x","type":"text"}],"isError":true}})");
  // A result that is a whole floating-point number keeps its fraction: 30.0 is written as "30.0",
  // not "30".
  EXPECT_EQ(json_text(tool_result(Value("q"), ToolOk{Value(30.0)})),
            R"({"id":"q","jsonrpc":"2.0","result":{"content":[{"text":"30.0","type":"text"}],"isError":false}})");
}

}  // namespace
}  // namespace hearthframe::mcp
