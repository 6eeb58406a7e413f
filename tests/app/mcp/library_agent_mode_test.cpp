// The media library's tools in the built program's agent mode, checked on the
// exact lines it writes: what an official client parses away (the order of
// keys, 5.0 as against 5) shows only here.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/mcp/tool_calls.h"
#include "core/json_reader.h"
#include "hearthframe/library/item_file.h"
#include "hearthframe/mcp/mcp_server.h"
#include "support/library_env.h"
#include "support/stdio_child.h"
#include "support/tool_reply.h"

namespace sonivera {
namespace {

namespace fs = std::filesystem;
using testing::EnvVar;
using testing::LibraryEnv;
using testing::read_text;
using testing::StdioChild;

// The tests folder is compiled in as an absolute or build-relative source path, so the expected
// lists are read from the source tree and not from beside the binary.
const fs::path kTests = SONIVERA_TEST_SOURCE_DIR;

// A library of the test's own, and XDG folders that lead nowhere else.
class AgentLibrary {
 public:
  fs::path folder() const { return library_.folder(); }

 private:
  // Has to stay the first member: members are initialised in declaration order, and both variables
  // below take their values from library_.temp().
  LibraryEnv library_;
  EnvVar config_{"XDG_CONFIG_HOME", (library_.temp() / "config").c_str()};
  EnvVar data_{"XDG_DATA_HOME", (library_.temp() / "data").c_str()};
};

TEST(LibraryAgentMode, ListsTheTenToolsAndThenTheNineWithKeysInByteOrder) {
  AgentLibrary library;
  // Started after the library is set up, because a process gets its environment at the moment it
  // starts.
  StdioChild server(SONIVERA_BINARY, {"mcp"});
  ASSERT_TRUE(server.started());
  // Both lists are kept written in byte order of their keys, one line each.
  const std::string own = read_text(kTests / "app/mcp/tools_list.json");
  const std::string nine = read_text(kTests / "hearthframe/library/mcp/library_tools_list.json");
  // Guards the cuts below: on an empty text own.size() - 1 would wrap round and nine.substr(1)
  // would throw.
  ASSERT_TRUE(own.size() > 2 && nine.size() > 2);
  // Two JSON arrays are joined as text: [A] loses its last character, [B] its first, and a comma
  // between them gives [A,B]. So neither file may have a line break at the joint.
  EXPECT_EQ(server.request(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"),
            R"({"id":1,"jsonrpc":"2.0","result":{"tools":)" + own.substr(0, own.size() - 1) + "," + nine.substr(1) +
                "}}");
}

TEST(LibraryAgentMode, AToolsAnswerIsCompactJsonInByteOrder) {
  AgentLibrary library;
  StdioChild server(SONIVERA_BINARY, {"mcp"});
  ASSERT_TRUE(server.started());
  // The arguments arrive out of byte order on purpose. In the answer the keys are sorted, while
  // the tags keep the order given, b before a.
  const std::string text = testing::tool_reply_text(server.request(
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"plan_media","arguments":)"
      R"({"tags":["b","a"],"title":"Launch","notes":"Outline","kind":"blog","date":"2026-11-04T09:00"}}})"));
  // The id is checked only at its ends, "plan:" here and "-launch" in the tail; what lies between
  // them is left open.
  const std::string head = R"({"app":"library","date":"2026-11-04T09:00","files":[],"has_notes":true,"id":"plan:)";
  const std::string tail = R"(-launch","kind":"blog","status":"planned","tags":["b","a"],"title":"Launch"})";
  EXPECT_EQ(text.substr(0, head.size()), head) << text;
  // The sizes are unsigned, so a short reply has to stop the test before the subtraction below.
  ASSERT_GT(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
}

TEST(LibraryAgentMode, ALimitWithAFractionIsNoLimit) {
  AgentLibrary library;
  // One item more than the 50 that an unlimited call lists, so that a full page and the total of
  // 51 can be told apart.
  for (int i = 0; i < 51; ++i) ASSERT_TRUE(hearthframe::library::write_item(library.folder(),
                                                                            testing::test_item("item-" + std::to_string(i))));
  StdioChild server(SONIVERA_BINARY, {"mcp"});
  ASSERT_TRUE(server.started());
  struct Case {
    const char* limit;
    size_t items;
  };
  // Only an integer literal counts as a limit. Both 5.0 and 5e0 equal five, but the fraction or
  // exponent makes them another kind of number, and the call lists 50.
  for (const Case& c : {Case{"5", 5}, Case{"5.0", 50}, Case{"5e0", 50}}) {
    auto listed = json::parse(testing::tool_reply_text(server.request(
        std::string(R"({"id":3,"method":"tools/call","params":{"name":"list_media","arguments":{"limit":)") + c.limit +
        "}}}")));
    ASSERT_TRUE(listed) << c.limit;
    EXPECT_EQ(listed->find("items")->as_array().size(), c.items) << c.limit;
    EXPECT_EQ(listed->find("total")->as_number().u, 51u) << c.limit;
  }
}

TEST(LibraryAgentMode, OtherNamesReachTheApplicationsHandler) {
  AgentLibrary library;
  StdioChild server(SONIVERA_BINARY, {"mcp"});
  ASSERT_TRUE(server.started());
  // The second name differs from list_media only in case, which shows that the library's names are
  // matched exactly.
  for (const char* name : {"export", "List_Media"}) {
    const json::Value arguments = json::Object{{"limit", 0}};
    // The expected line is built in this process from the handler itself, with the same id and
    // arguments, so the test holds whatever wording the handler uses.
    const std::string expected =
        hearthframe::mcp::json_text(hearthframe::mcp::tool_result(4, handle_tool_call(name, arguments)));
    EXPECT_EQ(server.request(std::string(R"({"id":4,"method":"tools/call","params":{"name":")") + name +
                             R"(","arguments":{"limit":0}}})"),
              expected)
        << name;
  }
}

}  // namespace
}  // namespace sonivera
