// The recording tools in the built program's agent mode, on recordings made
// here, with the real scan and its cache, checked on the exact lines the
// program writes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/cutlist.h"
#include "core/file_stamp.h"
#include "support/agent_env.h"
#include "support/stdio_child.h"
#include "support/tool_reply.h"
#include "support/wav_fixture.h"

namespace sonivera {
namespace {

namespace fs = std::filesystem;
using testing::AgentEnv;
using testing::StdioChild;

std::string call_line(int id, std::string_view tool, const fs::path& path) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" +
         std::string(tool) + R"(","arguments":{"path":")" + path.string() + R"("}}})";
}

TEST(RecordingAgentMode, TheFirstLookDetectsAndWritesTheCutListAndTheSecondWritesNothing) {
  AgentEnv env;
  // 95.25 s: two pieces of 46.125 s parted by 3 s of silence.
  const fs::path take = testing::tones_and_gaps_wav(env.recordings() / "take.wav", {46.125, 46.125}, 3);
  const fs::path file = env.recordings() / kCutlistFileName;
  StdioChild server(SONIVERA_BINARY, {"mcp"});
  ASSERT_TRUE(server.started());

  const std::string first = testing::tool_reply_text(server.request(call_line(1, "get_recording", take)));
  EXPECT_EQ(first.rfind(R"({"codec":"PCM 16-bit","detection":{"min_silence_secs":1.5,)", 0), 0u) << first;
  EXPECT_TRUE(first.ends_with(R"(,"tracks_exported":2})")) << first;
  EXPECT_NE(first.find(R"("kind":"audio","length":95.25,"path":")" + take.string() + R"(",)"), std::string::npos);
  EXPECT_NE(first.find(R"("time":"01:35.250","tracks":[)"), std::string::npos);
  EXPECT_TRUE(std::regex_search(first, std::regex(R"("splits":\[\{"at":47\.625,"id":0,"silence_secs":\d+(\.\d)?,)"
                                                  R"("state":"suggested","time":"00:47\.625"\}\])")))
      << first;
  auto stored = Cutlist::load(take.parent_path());
  ASSERT_TRUE(stored && stored->recordings.count("take.wav"));
  EXPECT_EQ(stored->recordings.at("take.wav").splits.size(), 1u);
  EXPECT_FALSE(stored->recordings.at("take.wav").silences.empty());

  const std::string bytes = testing::read_text(file);
  const auto stamp = file_stamp(file);
  EXPECT_EQ(testing::tool_reply_text(server.request(call_line(2, "get_recording", take))), first);
  EXPECT_EQ(testing::read_text(file), bytes);
  EXPECT_EQ(file_stamp(file), stamp);

  // The second track left out by hand, as the window would.
  stored->recordings.at("take.wav").splits[0].track.drop = true;
  ASSERT_TRUE(stored->save(take.parent_path()));
  const std::string left_out = testing::tool_reply_text(server.request(call_line(3, "get_recording", take)));
  EXPECT_NE(left_out.find(R"({"end":95.25,"exported":false,"left_out":true,"length":)"), std::string::npos)
      << left_out;
  EXPECT_TRUE(left_out.ends_with(R"("start":47.625,"time":"00:47.625 – 01:35.250","track":2}],"tracks_exported":1})"))
      << left_out;
  EXPECT_EQ(left_out.find(R"("name":"Track 2")"), std::string::npos);
}

TEST(RecordingAgentMode, AFifoNamedLikeARecordingIsRefusedAtOnce) {
  AgentEnv env;
  const fs::path fifo = env.recordings() / "x.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  StdioChild server(SONIVERA_BINARY, {"mcp"});
  ASSERT_TRUE(server.started());
  for (const char* tool : {"get_recording", "detect"}) {
    EXPECT_EQ(server.request(call_line(1, tool, fifo)),
              R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":")" + fifo.string() +
                  R"( is not a file","type":"text"}],"isError":true}})")
        << tool;
  }
  EXPECT_FALSE(fs::exists(env.recordings() / kCutlistFileName));
}

}  // namespace
}  // namespace sonivera
