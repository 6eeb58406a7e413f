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
#include "support/fake_ytdlp.h"
#include "support/media_fixtures.h"
#include "support/stdio_child.h"
#include "support/tool_reply.h"
#include "support/wav_fixture.h"

namespace sonivera {
namespace {

namespace fs = std::filesystem;
using testing::AgentEnv;
using testing::StdioChild;

// A tools/call line; `more` are further members of the arguments, as JSON.
std::string call_line(int id, std::string_view tool, const fs::path& path, std::string_view more = "") {
  // The path and the further members go in unescaped, so neither the path may hold a quote or
  // backslash nor `more` be anything but finished JSON members without a leading comma.
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" +
         std::string(tool) + R"(","arguments":{"path":")" + path.string() + "\"" +
         (more.empty() ? "" : "," + std::string(more)) + "}}}";
}

// The reply line of a tool's answer: its JSON text as the one content item.
std::string reply_line(int id, std::string_view text, bool error) {
  std::string escaped;
  // Only double quotes are escaped, which is enough for answers without backslashes or control
  // characters; a text with those needs more here.
  for (char c : text) escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
  return R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":{"content":[{"text":")" + escaped +
         R"(","type":"text"}],"isError":)" + (error ? "true" : "false") + "}}";
}

TEST(RecordingAgentMode, TheFirstLookDetectsAndWritesTheCutListAndTheSecondWritesNothing) {
  AgentEnv env;
  // 95.25 s: two pieces of 46.125 s parted by 3 s of silence.
  const fs::path take = testing::tones_and_gaps_wav(env.recordings() / "take.wav", {46.125, 46.125}, 3);
  const fs::path file = env.recordings() / kCutlistFileName;
  // One server process serves all three calls, so the later ones also show how it behaves once it
  // has seen the recording.
  StdioChild server(SONIVERA_BINARY, {"mcp"});
  ASSERT_TRUE(server.started());

  const std::string first = testing::tool_reply_text(server.request(call_line(1, "get_recording", take)));
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(first.rfind(R"({"codec":"PCM 16-bit","detection":{"min_silence_secs":1.5,)", 0), 0u) << first;
  EXPECT_TRUE(first.ends_with(R"(,"tracks_exported":2})")) << first;
  EXPECT_NE(first.find(R"("kind":"audio","length":95.25,"path":")" + take.string() + R"(",)"), std::string::npos);
  EXPECT_NE(first.find(R"("time":"01:35.250","tracks":[)"), std::string::npos);
  // The split lies in the middle of the silence: 46.125 s + 1.5 s = 47.625 s. The silence's own
  // length is measured from the signal, so only its form is checked, a number with at most one
  // decimal.
  EXPECT_TRUE(std::regex_search(first, std::regex(R"("splits":\[\{"at":47\.625,"id":0,"silence_secs":\d+(\.\d)?,)"
                                                  R"("state":"suggested","time":"00:47\.625"\}\])")))
      << first;
  // Read back from disk, since the answer alone would not show that the detection was saved.
  auto stored = Cutlist::load(take.parent_path());
  ASSERT_TRUE(stored && stored->recordings.count("take.wav"));
  EXPECT_EQ(stored->recordings.at("take.wav").splits.size(), 1u);
  EXPECT_FALSE(stored->recordings.at("take.wav").silences.empty());

  const std::string bytes = testing::read_text(file);
  // The stamp is compared as well as the bytes, because writing the same content again would leave
  // the bytes equal.
  const auto stamp = file_stamp(file);
  EXPECT_EQ(testing::tool_reply_text(server.request(call_line(2, "get_recording", take))), first);
  EXPECT_EQ(testing::read_text(file), bytes);
  EXPECT_EQ(file_stamp(file), stamp);

  // The second track left out by hand, as the window would.
  stored->recordings.at("take.wav").splits[0].track.drop = true;
  // Saved from this process while the server is running, so the next answer is right only if the
  // server reads the cut list again.
  ASSERT_TRUE(stored->save(take.parent_path()));
  const std::string left_out = testing::tool_reply_text(server.request(call_line(3, "get_recording", take)));
  // The track is still listed, with its end at the end of the recording, but it no longer counts
  // as exported: tracks_exported falls from 2 to 1.
  EXPECT_NE(left_out.find(R"({"end":95.25,"exported":false,"left_out":true,"length":)"), std::string::npos)
      << left_out;
  EXPECT_TRUE(left_out.ends_with(R"("start":47.625,"time":"00:47.625 – 01:35.250","track":2}],"tracks_exported":1})"))
      << left_out;
  // A track that is left out and has no title gets no name, not even a numbered one.
  EXPECT_EQ(left_out.find(R"("name":"Track 2")"), std::string::npos);
}

TEST(RecordingAgentMode, AFifoNamedLikeARecordingIsRefusedAtOnce) {
  AgentEnv env;
  const fs::path fifo = env.recordings() / "x.wav";
  // Opening a FIFO for reading blocks until a writer opens it, and none ever does here. The tools
  // have to refuse it by its file type before opening it, or the request would hang.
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

TEST(RecordingAgentMode, EditingToolsAnswerOnExactLinesAndABadEditWritesNothing) {
  AgentEnv env;
  const fs::path take = testing::tones_and_gaps_wav(env.recordings() / "take.wav", {46.125, 46.125}, 3);
  const fs::path file = env.recordings() / kCutlistFileName;
  StdioChild server(SONIVERA_BINARY, {"mcp"});
  ASSERT_TRUE(server.started());
  ASSERT_FALSE(testing::tool_reply_text(server.request(call_line(1, "get_recording", take))).empty());
  const std::string bytes = testing::read_text(file);

  // The confirm of split 0 is valid and the remove of split 7 is not. The bytes compared below
  // show that the valid half is not saved by itself.
  EXPECT_EQ(server.request(call_line(2, "edit_splits", take, R"("confirm":[0],"remove":[7])")),
            reply_line(2, "no split 7: it has 1 (0 to 0)", true));
  // 95.25 s is the exact length, so this is the boundary case: a split at the very end would leave
  // an empty last track.
  EXPECT_EQ(server.request(call_line(3, "edit_splits", take, R"("add":[95.25])")),
            reply_line(3, "95.25 s is not inside the recording (0 to 01:35.250)", true));
  EXPECT_EQ(testing::read_text(file), bytes);

  // From here on the edits succeed, and they run after the byte comparison because they change the
  // cut list.
  EXPECT_EQ(server.request(call_line(4, "set_status", take, R"("status":"flagged")")),
            reply_line(4, R"({"path":")" + take.string() + R"(","status":"flagged"})", false));
  EXPECT_EQ(server.request(call_line(5, "apply_cuts", take)),
            reply_line(5, R"({"note":"The copy keeps the tracks and their titles; get_recording shows it.",)"
                          R"("path":")" + (env.recordings() / "take (cleaned).wav").string() + R"("})", false));
  // The same call again: the first copy's name is taken, so the second copy gets a number and
  // nothing is overwritten.
  EXPECT_EQ(server.request(call_line(6, "apply_cuts", take)),
            reply_line(6, R"({"note":"The copy keeps the tracks and their titles; get_recording shows it.",)"
                          R"("path":")" + (env.recordings() / "take (cleaned 2).wav").string() + R"("})", false));
  const auto stored = Cutlist::load(env.recordings());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->recordings.at("take.wav").status, RecordingStatus::Flagged);
  // Each count is 0 or 1, so a sum of 2 means that both copies have entries of their own in the
  // cut list.
  EXPECT_EQ(stored->recordings.count("take (cleaned).wav") + stored->recordings.count("take (cleaned 2).wav"), 2u);
}

TEST(RecordingAgentMode, DownloadAnswersWhereTheRecordingLanded) {
  AgentEnv env;
  testing::FakeYtdlp fake(env.root() / "fake");
  fake.install(env.tools());
  const fs::path m4a = testing::encoded_tone(env.root() / "made.m4a", {"-c:a", "aac"}, 1.0);
  // The fake saves an .m4a, while the expected answer names a .wav with the same stem, so the path
  // returned is that of the converted recording.
  fake.control("save " + testing::shell_quote(m4a.string()) + " 'Song [id].m4a'");
  StdioChild server(SONIVERA_BINARY, {"mcp"});
  ASSERT_TRUE(server.started());
  // The answer carries the resolved path, so the root is resolved here too; it would differ if the
  // temporary folder were reached through a symbolic link.
  const fs::path downloads = fs::canonical(env.root()) / "Sonivera" / "Downloads";
  EXPECT_EQ(server.request(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"download",)"
                           R"("arguments":{"url":"https://a.test/v"}}})"),
            reply_line(1, R"({"folder":")" + downloads.string() +
                              R"(","note":"Call get_recording with this path to split it.","path":")" +
                              (downloads / "Song [id].wav").string() + R"("})", false));
  EXPECT_EQ(server.request(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"download",)"
                           R"("arguments":{"url":"ftp://a.test/v"}}})"),
            reply_line(2, "url should start with https://", true));
  // Two calls but one run: the ftp address was refused before the downloader was started.
  EXPECT_EQ(fake.runs().size(), 1u);
}

}  // namespace
}  // namespace sonivera
