/*
 * Checks the files telemetry keeps on disk: the folder they lie in, the JSON state file and the
 * event queue with one JSON object on each line. The line format is tested on strings first, then
 * through the functions that append to the queue and rewrite it. A file is replaced through a
 * temporary one and a rename, so that step is also made to fail. At the end two processes append
 * at once, and the result is read back line by line.
 */
#include "hearthframe/telemetry/telemetry_files.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "hearthframe/http/http.h"
#include "support/env_var.h"
#include "support/own_process.h"
#include "support/telemetry_env.h"
#include "support/temp_dir.h"

namespace {

using namespace hearthframe;
using namespace hearthframe::telemetry;
using namespace sonivera::testing;

TEST(TelemetryDir, TheLocalDataFolderOrTheCurrentOneAndNoneWithoutAnIdentity) {
  in_own_process([] {
    EnvVar data("XDG_DATA_HOME", "/data/home");
    // A data folder alone is not enough, because the last part of the path comes from the
    // identity. It is the fourth field, quillfolder, and not the id quill.
    EXPECT_EQ(telemetry_dir(), std::nullopt);
    set_app_identity(AppIdentity{"quill", "Quill", "2.3.4", "quillfolder", nullptr});
    EXPECT_EQ(telemetry_dir(), std::filesystem::path("/data/home/quillfen/telemetry/quillfolder"));
    EnvVar no_data("XDG_DATA_HOME", nullptr);
    EnvVar no_home("HOME", nullptr);
    // With neither variable set the path falls back to the current folder, whereas
    // dismissed_notices_path gives none in that case.
    EXPECT_EQ(telemetry_dir(), std::filesystem::path("./quillfen/telemetry/quillfolder"));
  });
}

TEST(StateFile, IsWrittenPrettyInItsKeyOrderAndReadBack) {
  TempDir dir;
  // consent has three values, and nullopt is written as null. The empty milestones leave no key in
  // the file at all.
  State state{std::nullopt, true, "00ff", "2026-11-05", {}};
  // Neither folder exists yet, so saving has to create both levels.
  save_telemetry_state(dir / "new" / "folder", state);
  EXPECT_EQ(read_text(dir / "new" / "folder" / "telemetry.json"),
            "{\n  \"consent\": null,\n  \"informed\": true,\n  \"install_id\": \"00ff\",\n"
            "  \"first_seen\": \"2026-11-05\"\n}");
  EXPECT_EQ(load_telemetry_state(dir / "new" / "folder"), state);

  state.consent = false;
  state.milestones = {"first_export", "tenth"};
  save_telemetry_state(dir.path(), state);
  EXPECT_EQ(read_text(dir / "telemetry.json"),
            "{\n  \"consent\": false,\n  \"informed\": true,\n  \"install_id\": \"00ff\",\n"
            "  \"first_seen\": \"2026-11-05\",\n  \"milestones\": [\n    \"first_export\",\n    \"tenth\"\n  ]\n}");
  EXPECT_EQ(load_telemetry_state(dir.path()), state);
}

TEST(StateFile, AnythingButAWellTypedObjectReadsAsTheDefaultState) {
  struct Case {
    const char* name;
    const char* text;
    State expected;
  };
  // One key of the wrong type resets the others too: with consent given as a text, the valid
  // informed and install_id are dropped as well. A null counts as a wrong type for informed,
  // though it is what an unset consent is written as.
  const Case cases[] = {
      {"every key optional, others ignored", R"({"consent":true,"colour":"red"})", State{true, false, "", "", {}}},
      {"consent given as a text", R"({"consent":"yes","informed":true,"install_id":"ab"})", State{}},
      {"informed null", R"({"consent":true,"informed":null})", State{}},
      {"a milestone not a text", R"({"consent":true,"milestones":["a",1]})", State{}},
      {"not an object", R"(["consent"])", State{}},
      {"not JSON", "{\"consent\":tru", State{}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_text(dir / "telemetry.json", c.text);
    EXPECT_EQ(load_telemetry_state(dir.path()), c.expected) << c.name;
  }
  TempDir empty;
  EXPECT_EQ(load_telemetry_state(empty.path()), State{}) << "a missing file";
}

TEST(QueueLine, IsCompactInItsKeyOrderWithPropsByKey) {
  // The props are given as to, from and come out as from, to, so the text does not depend on the
  // order they were added in.
  Line line{"update_offered", 1793869200, "abc", "2.3.4", {{"to", "3.0"}, {"from", "2.3.4"}}};
  const std::string text = write_line_json(line);
  EXPECT_EQ(text, R"({"n":"update_offered","t":1793869200,"l":"abc","av":"2.3.4","p":{"from":"2.3.4","to":"3.0"}})");
  EXPECT_EQ(read_line(text), line);
  // Without props the key "p" is left out, while a time of 0 is still written.
  EXPECT_EQ(write_line_json(Line{"app_started", 0, "abc", "unknown", {}}),
            R"({"n":"app_started","t":0,"l":"abc","av":"unknown"})");
}

TEST(QueueLine, ReadsOnlyWithItsRequiredKeysWellTyped) {
  struct Case {
    const char* text;
    bool reads;
  };
  // The order of keys is free and a further key is ignored. For "t" the values -5, 5.5 and a
  // quoted 5 are refused, and "p" may be missing but has to be an object of texts when it is
  // there.
  const Case cases[] = {
      {R"({"av":"1","l":"x","t":5,"n":"a","extra":[1]})", true},
      {R"({"n":"a","t":5,"l":"x"})", false},  // no "av"
      {R"({"n":"a","t":-5,"l":"x","av":"1"})", false},
      {R"({"n":"a","t":5.5,"l":"x","av":"1"})", false},
      {R"({"n":"a","t":"5","l":"x","av":"1"})", false},
      {R"({"n":"a","t":5,"l":"x","av":"1","p":{"k":1}})", false},
      {R"({"n":"a","t":5,"l":"x","av":"1","p":["k"]})", false},
      {R"({"n":"a","t":5,"l":"x","av":"1"} trailing)", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(read_line(c.text).has_value(), c.reads) << c.text;
}

TEST(WriteAtomically, ReplacesTheTargetOrRemovesItsTemporaryFile) {
  TempDir dir;
  write_text(dir / "telemetry.json", "old");
  ASSERT_TRUE(write_atomically(dir / "telemetry.json", "new"));
  EXPECT_EQ(read_text(dir / "telemetry.json"), "new");

  // A folder in the target's place: the rename fails.
  std::filesystem::create_directories(dir / "events.jsonl" / "inside");
  // A file cannot be renamed over a folder, so this fails at the last step, when the temporary
  // file already exists and has to be removed.
  const auto failed = write_atomically(dir / "events.jsonl", "lines");
  ASSERT_FALSE(failed);
  // The clean-up must not lose the system's error code.
  EXPECT_NE(failed.error().os_code(), 0);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"events.jsonl", "telemetry.json"})) << "no temporary file is left";
}

TEST(RewriteEventFile, ReplacesTheQueueOrDeletesItWhenNoLineIsLeft) {
  TempDir dir;
  const Line a{"a", 1, "l", "1", {}};
  append_event_lines(dir / "made", {a});
  EXPECT_EQ(read_text(dir / "made" / "events.jsonl"), write_line_json(a) + "\n") << "folder and file are made";
  const Line b{"b", 2, "l", "1", {{"k", "v"}}};
  // The old line a comes second here, so a rewrite that merely appended would give a different
  // text.
  rewrite_event_file(dir / "made", {b, a});
  EXPECT_EQ(read_text(dir / "made" / "events.jsonl"), write_line_json(b) + "\n" + write_line_json(a) + "\n");
  rewrite_event_file(dir / "made", {});
  EXPECT_FALSE(std::filesystem::exists(dir / "made" / "events.jsonl"));
}

// Two copies of the program append to one queue at the same time, with no
// lock between them: every line must still read.
TEST(AppendEventLines, TwoProcessesAppendingAtOnceNeverInterleaveTheirLines) {
  TempDir dir;
  // Each call appends three lines, so 150 calls make 450 lines for each process and 900 in the
  // file.
  constexpr int kCalls = 150;
  auto append_many = [&](unsigned tag) {
    for (int i = 0; i < kCalls; ++i) {
      // Lines longer than a stream's buffer, so a writer that writes in
      // pieces would show.
      append_event_lines(dir.path(), {line_of_size(9000, i, tag), line_of_size(50, i, tag), line_of_size(5000, i, tag)});
    }
  };
  // Both children are started before either is waited for, so their writes can overlap. The parent
  // writes nothing itself.
  pid_t children[2];
  for (unsigned tag = 0; tag < 2; ++tag) {
    children[tag] = ::fork();
    ASSERT_GE(children[tag], 0);
    if (children[tag] == 0) {
      append_many(tag + 1);
      ::_exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    // Both children must have ended before the file is read, or the counts would come out short.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string text = read_text(dir / "events.jsonl");
  size_t lines = 0, start = 0;
  std::map<unsigned, int> per_writer;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    // Text after the last newline would be a line that was cut off.
    ASSERT_NE(end, std::string::npos);
    auto line = read_line(std::string_view(text).substr(start, end - start));
    ASSERT_TRUE(line) << "line " << lines << " does not read";
    // The second character of the event name is the writer's digit, so '2' - '0' counts the line
    // for writer 2.
    ++per_writer[line->n[1] - '0'];
    ++lines;
    start = end + 1;
  }
  // Lines that all read could still be too few or doubled, and the count for each writer rules
  // that out.
  EXPECT_EQ(per_writer, (std::map<unsigned, int>{{1, 3 * kCalls}, {2, 3 * kCalls}}));
}

}  // namespace
