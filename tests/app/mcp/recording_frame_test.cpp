/*
 * Checks the way a recording tool gets from its arguments to a saved edit. check_recording_path
 * turns the arguments into a RecordingPath, and update_recording_edit takes that, loads the
 * folder's cut list, detects what is missing, runs the caller's change and saves only if something
 * differs. enter_recording_edit puts a whole entry in place instead. The tests look at the file on
 * disk after each path, including failures, a folder without write access and a second process
 * that writes the same cut list.
 */
#include "app/mcp/recording_frame.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/file_stamp.h"
#include "support/agent_env.h"
#include "support/cutlist_writer.h"
#include "support/permission_override.h"
#include "support/stdio_child.h"
#include "support/wav_fixture.h"

namespace sonivera {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AgentEnv;

json::Value path_argument(const std::string& path) { return json::Object{{"path", path}}; }

// Uses EXPECT because ASSERT needs a function that returns void. After a failed check the caller
// gets an empty path and goes on, with the failure already recorded.
RecordingPath recording_at(const fs::path& path) {
  auto checked = check_recording_path(path_argument(path.string()));
  EXPECT_TRUE(checked) << checked.error().text();
  return checked ? *checked : RecordingPath{};
}

// Leaves the edit alone, so whatever is written after it comes from the detection.
Status no_change(RecordingEdit&, const Scan&) { return {}; }

TEST(RecordingFrame, ThePathIsCheckedInOrder) {
  AgentEnv env;
  const fs::path dir = env.recordings();
  const fs::path take = testing::tone_wav(dir / "take.wav", 0.5, 1, 8000);
  testing::write_text(dir / "SHOUT.MP3", "not decoded by the check");
  testing::write_text(dir / "notes.txt", "text");
  // This folder and the FIFO below have a recording's extension, so a check by name alone would
  // let them through.
  fs::create_directory(dir / "folder.wav");
  ASSERT_EQ(::mkfifo((dir / "x.wav").c_str(), 0600), 0);
  fs::create_symlink(take, dir / "link.wav");
  fs::create_symlink(dir / "x.wav", dir / "fifo-link.wav");
  const std::string d = dir.string();
  struct Case {
    json::Value arguments;
    std::string answer;  // the error, or the file name of the accepted recording
  };
  // The checks run as text, absolute path, regular file, extension. "take.wav/" has no extension
  // and still answers "is not a file", which shows the order of the last two. In the case with a
  // zero byte, a C call would stop at that byte and find the real take.wav, so the whole string
  // has to count.
  const std::vector<Case> cases = {
      {json::Object{}, "path is required"},
      {json::Value(json::Array{}), "path is required"},
      {path_argument(" \u3000\t"), "path is required"},
      {json::Object{{"path", 5}}, "path is required"},
      {path_argument(fs::relative(take).string()), "path must be absolute"},
      {path_argument(d + "/missing.wav"), d + "/missing.wav is not a file"},
      {path_argument(d + "/folder.wav"), d + "/folder.wav is not a file"},
      {path_argument(d + "/x.wav"), d + "/x.wav is not a file"},
      {path_argument(d + "/fifo-link.wav"), d + "/fifo-link.wav is not a file"},
      {path_argument(d + "/take.wav/"), d + "/take.wav/ is not a file"},
      {path_argument(d + "/take.wav" + std::string(1, '\0') + ".wav"),
       d + "/take.wav" + std::string(1, '\0') + ".wav is not a file"},
      {path_argument(d + "/notes.txt"), d + "/notes.txt is not a recording Sonivera opens (MP3, WAV, MP4, M4V, MOV)"},
      {path_argument(" " + d + "/take.wav\n"), "take.wav"},
      {path_argument(d + "/SHOUT.MP3"), "SHOUT.MP3"},
      {path_argument(d + "/link.wav"), "link.wav"},
  };
  for (const Case& c : cases) {
    auto checked = check_recording_path(c.arguments);
    if (checked) {
      // The link is accepted under its own name, not its target's, so its edit is kept under
      // "link.wav".
      EXPECT_EQ(*checked, (RecordingPath{dir / c.answer, dir, c.answer}));
    } else {
      EXPECT_EQ(checked.error().text(), c.answer);
    }
  }
}

TEST(RecordingFrame, TheFirstCallWritesTheDetectedEditAndAnUnchangedOneWritesNothing) {
  AgentEnv env;
  // Two tones parted by one silence, which gives the single split expected below.
  const auto take = recording_at(testing::tones_and_gaps_wav(env.recordings() / "take.wav", {31, 31}, 3));
  ASSERT_TRUE(update_recording_edit(take, no_change));
  const auto written = Cutlist::load(take.folder);
  ASSERT_TRUE(written);
  const RecordingEdit& edit = written->recordings.at("take.wav");
  EXPECT_TRUE(edit.detected && edit.silences_detected);
  EXPECT_EQ(edit.splits.size(), 1u);
  EXPECT_EQ(edit.status, RecordingStatus::Todo);

  const auto stamp = file_stamp(take.folder / kCutlistFileName);
  ASSERT_TRUE(stamp);
  // The change may return a value instead of a Status, and the frame hands it back to the caller.
  auto value = update_recording_edit(take, [](RecordingEdit& e, const Scan&) -> Result<size_t> {
    return e.splits.size();
  });
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, 1u);
  EXPECT_EQ(file_stamp(take.folder / kCutlistFileName), stamp) << "nothing changed, nothing written";
}

TEST(RecordingFrame, AFailureAtAnyStepWritesNothing) {
  AgentEnv env;
  const fs::path dir = env.recordings();
  const auto take = recording_at(testing::tone_wav(dir / "take.wav", 0.5, 1, 8000));
  testing::write_text(dir / "broken.wav", "RIFF but no audio");
  const auto broken = recording_at(dir / "broken.wav");
  // Changes the edit before it fails, so the test also covers a half-made change, which has to be
  // dropped with the error.
  const auto failed = [](RecordingEdit& e, const Scan&) -> Status {
    e.status = RecordingStatus::Done;
    return Error("the change failed");
  };

  auto change = update_recording_edit(take, failed);
  ASSERT_FALSE(change);
  EXPECT_EQ(change.error().text(), "the change failed");
  EXPECT_FALSE(fs::exists(dir / kCutlistFileName)) << "even the new entry is not written";

  auto scan = update_recording_edit(broken, no_change);
  ASSERT_FALSE(scan);
  // Only the start of the message is fixed; the reason after the colon comes from the reader.
  EXPECT_EQ(scan.error().text().rfind("could not read " + (dir / "broken.wav").string() + ": ", 0), 0u)
      << scan.error().text();
  EXPECT_FALSE(fs::exists(dir / kCutlistFileName));

  // An unreadable cut list must stop the call. Going on with an empty one would replace whatever
  // edits the file holds.
  testing::write_text(dir / kCutlistFileName, "{ not a cut list");
  auto read = update_recording_edit(take, no_change);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text().rfind("could not read the cutlist in " + dir.string() + ": ", 0), 0u)
      << read.error().text();
  EXPECT_EQ(testing::read_text(dir / kCutlistFileName), "{ not a cut list");
}

TEST(RecordingFrame, AFolderWithoutWriteAccessIsReadButNotWritten) {
  AgentEnv env;
  const fs::path dir = env.recordings();
  const auto done = recording_at(testing::tone_wav(dir / "done.wav", 0.5, 1, 8000));
  const auto fresh = recording_at(testing::tone_wav(dir / "fresh.wav", 0.5, 1, 8000));
  // Scanned beforehand, so only the cut list needs the folder; the lock file
  // is never made there.
  ASSERT_TRUE(scan_recording(fresh.path));
  Cutlist cutlist;
  // Both detections are marked as done, so the frame has nothing to add and reading this entry
  // needs no write.
  cutlist.entry("done.wav") = RecordingEdit{.detected = true, .silences_detected = true};
  ASSERT_TRUE(cutlist.save(dir));
  // Files can be listed and read, but none can be created, the lock file included.
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  // Starts as an error so that the check below fails if the call never fills it.
  Result<size_t> read = Error("not run");
  Status written;
  {
    // A privileged process is not held back by permission bits, so both calls run in this object's
    // scope. The results live outside it, to be checked once the folder is writable again.
    testing::NoPermissionOverride as_a_user;
    read = update_recording_edit(done, [](RecordingEdit& e, const Scan&) -> Result<size_t> { return e.splits.size(); });
    written = update_recording_edit(fresh, no_change);
  }
  // Comes before the checks, because a failing ASSERT returns at once and would leave a folder
  // that cannot be cleaned up.
  fs::permissions(dir, fs::perms::owner_all);
  EXPECT_TRUE(read) << read.error().text();
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text().rfind("could not save the cutlist: locking the cutlist in ", 0), 0u)
      << written.error().text();
  EXPECT_EQ(Cutlist::load(dir)->recordings.count("fresh.wav"), 0u);
}

TEST(RecordingFrame, AnotherWriterOfTheFolderLosesNoEditAndNeitherDoesTheFrame) {
  constexpr long kEdits = 1000;
  AgentEnv env(true);
  const auto take = recording_at(testing::tone_wav(env.recordings() / "a.wav", 0.5, 1, 8000));
  // The window's save, and the agent side's locked load, edit and save.
  for (const std::vector<std::string>& mode : {std::vector<std::string>{"--window"}, std::vector<std::string>{}}) {
    // Removed in each round, so that its reappearance below can only be the other writer's doing.
    fs::remove(take.folder / kCutlistFileName);
    std::vector<std::string> args = mode;
    args.insert(args.end(), {take.folder.string(), "b.wav", std::to_string(kEdits)});
    testing::StdioChild other(SONIVERA_CUTLIST_WRITER, args);
    ASSERT_TRUE(other.started());
    // Start once the other writer is under way, so that the two run together.
    const auto until = std::chrono::steady_clock::now() + 30s;
    // The time limit keeps a writer that never saves from hanging the test.
    while (!fs::exists(take.folder / kCutlistFileName) && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    for (long i = 0; i < kEdits; ++i) {
      // Each call loads, adds one and saves. If the two processes' steps could interleave, one
      // save would overwrite the other's and a final count would fall short of 1000.
      ASSERT_TRUE(update_recording_edit(take, [](RecordingEdit& e, const Scan&) -> Status {
        testing::count_edit(e);
        return {};
      }));
    }
    // Both counts are final only once the other process has ended.
    const auto status = other.wait();
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    auto saved = Cutlist::load(take.folder);
    ASSERT_TRUE(saved) << saved.error().text();
    // The number printed on failure tells the rounds apart: 1 for --window, 0 for the locked
    // writer.
    EXPECT_EQ(testing::edit_count(saved->entry("a.wav")), kEdits) << mode.size();
    EXPECT_EQ(testing::edit_count(saved->entry("b.wav")), kEdits) << mode.size();
  }
}

TEST(EnterRecordingEdit, ReplacesItsEntryAndKeepsEveryOtherWritersEdits) {
  constexpr long kCopies = 100;
  AgentEnv env(true);
  const fs::path folder = env.recordings();
  Cutlist cutlist;
  // The first name entered below already has an entry, with another status, so the comparison at
  // the end fails if the old entry is kept or merged.
  cutlist.entry("copy 0.wav").status = RecordingStatus::Done;
  ASSERT_TRUE(cutlist.save(folder));
  testing::StdioChild other(SONIVERA_CUTLIST_WRITER, {folder.string(), "b.wav", std::to_string(kCopies)});
  ASSERT_TRUE(other.started());
  const RecordingEdit copy{.detected = true, .silences_detected = true};
  for (long i = 0; i < kCopies; ++i) {
    ASSERT_TRUE(enter_recording_edit(folder, "copy " + std::to_string(i) + ".wav", copy));
  }
  const auto status = other.wait();
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  auto saved = Cutlist::load(folder);
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(testing::edit_count(saved->entry("b.wav")), kCopies);
  long entered = 0;
  // Compares whole edits, not just the presence of the names.
  for (long i = 0; i < kCopies; ++i) entered += saved->entry("copy " + std::to_string(i) + ".wav") == copy ? 1 : 0;
  EXPECT_EQ(entered, kCopies);
}

TEST(EnterRecordingEdit, AnswersTheFramesErrors) {
  AgentEnv env;
  const fs::path folder = env.recordings();
  testing::write_text(folder / kCutlistFileName, "{ not a cut list");
  auto unread = enter_recording_edit(folder, "copy.wav", {});
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error().text().rfind("could not read the cutlist in " + folder.string() + ": ", 0), 0u);
  EXPECT_EQ(testing::read_text(folder / kCutlistFileName), "{ not a cut list");

  // Clears the broken list, so that the next call gets past reading and fails at saving.
  fs::remove(folder / kCutlistFileName);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  Status unsaved;
  {
    testing::NoPermissionOverride as_a_user;
    unsaved = enter_recording_edit(folder, "copy.wav", {});
  }
  // Restored before the first ASSERT, which could otherwise leave the folder locked.
  fs::permissions(folder, fs::perms::owner_all);
  ASSERT_FALSE(unsaved);
  EXPECT_TRUE(unsaved.error().text().starts_with("could not save the cutlist: ")) << unsaved.error().text();
  EXPECT_EQ(Cutlist::load(folder)->recordings.count("copy.wav"), 0u);
}

}  // namespace
}  // namespace sonivera
