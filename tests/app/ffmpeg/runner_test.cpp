/*
 * Runs run_ffmpeg, mostly with small shell scripts in ffmpeg's place, and checks the files left on
 * disk, the error text and the reported progress. The rule behind the tests is that ffmpeg writes
 * to a .part file, which replaces the output after a success and is gone after a failure. The
 * helper run gathers the error and progress of one call in an Outcome. One test cancels a real
 * encoding, and the last covers how file names are prepared for the command line.
 */
#include "app/ffmpeg/runner.h"

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/ffmpeg_tools.h"
#include "support/temp_dir.h"

namespace sonivera {
namespace {

using testing::FakeFfmpeg;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

const CancelCheck kNever = [] { return false; };

struct Outcome {
  std::string error;  // empty on success
  std::vector<float> progress;
};

Outcome run(const std::filesystem::path& ffmpeg, const std::filesystem::path& output, double duration = 10,
        std::vector<std::string> args = {"-i", "/in.mp4"}, const CancelCheck& cancelled = kNever) {
  Outcome result;
  const ProgressFn progress = [&](float f) { result.progress.push_back(f); };
  auto status = run_ffmpeg(platform::Command{ffmpeg, std::move(args)}, output, duration, cancelled, progress);
  if (!status) result.error = status.error().text();
  return result;
}

// Whether any process still has `text` in its command line. Reading the
// command line of a process that ends meanwhile fails ("No such process"):
// that one is not running.
bool process_running_with(const std::string& text) {
  // /proc also has entries that are no processes; reading cmdline below them fails, and they are
  // skipped the same way. NUL bytes separate the arguments in cmdline, so text has to lie within a
  // single argument to be found.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string cmdline;
    try {
      cmdline = read_text(entry.path() / "cmdline");
    } catch (const std::exception&) {  // std::ios_base::failure, of either ABI
      continue;
    }
    if (cmdline.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(RunFfmpeg, MovesThePartialFileIntoPlaceOnlyWhenFfmpegSucceeded) {
  struct Case {
    const char* name;
    const char* script;
    std::string want_error;  // empty: success
  };
  // The message is the last line of error output that is not blank, with its trailing spaces
  // removed. Byte 377 (octal) cannot occur in UTF-8, so that output is given up for "no details".
  // $$ is the script's own process, which thus dies by a signal instead of exiting.
  const Case cases[] = {
      {"success", "printf new > \"$part\"", ""},
      {"exit code without error output", "printf new > \"$part\"; exit 3", "ffmpeg failed (exit code: 3): no details"},
      // Blank lines and spaces after the last message do not count.
      {"last error line", "printf 'first problem\\nsecond problem  \\n\\n \\n' >&2; printf new > \"$part\"; exit 1",
       "ffmpeg failed (exit code: 1): second problem"},
      {"error output not UTF-8", "printf 'bad \\377\\n' >&2; exit 1", "ffmpeg failed (exit code: 1): no details"},
      // A signal is no success, however much of the file was written.
      {"killed after writing its partial file", "printf new > \"$part\"; kill -9 $$",
       "ffmpeg failed (signal: 9): no details"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    FakeFfmpeg fake(dir.path(), c.script);
    const auto output = dir / "clip.mp4";
    // An older file tells the outcomes apart: a success must replace it, a failure must leave it.
    write_text(output, "old");
    const Outcome result = run(fake.path(), output);
    EXPECT_EQ(result.error, c.want_error) << c.name;
    EXPECT_EQ(read_text(output), c.want_error.empty() ? "new" : "old") << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir / "clip.mp4.part")) << c.name;
  }
}

TEST(RunFfmpeg, AppendsTheProgressOptionsAndThePartialFile) {
  TempDir dir;
  FakeFfmpeg fake(dir.path(), "printf new > \"$part\"");
  ASSERT_EQ(run(fake.path(), dir / "clip.mp4", 10, {"-i", "/in.mp4", "-c:v", "libx264"}).error, "");
  // The partial file comes last because ffmpeg applies options to the file that follows them. -f
  // mp4 is needed since the .part ending does not tell ffmpeg the format.
  EXPECT_EQ(fake.args(), (std::vector<std::string>{"-i", "/in.mp4", "-c:v", "libx264", "-progress", "pipe:1",
                                                   "-nostats", "-f", "mp4", (dir / "clip.mp4.part").string()}));
}

TEST(RunFfmpeg, ReportsProgressFromOutTimeLines) {
  struct Case {
    const char* name;
    std::string output;  // what the fake prints on its standard output
    double duration;
    std::vector<float> want;
  };
  // Of 2 s in all, 500'000 microseconds give 0.25 and 1'500'000 give 0.75, despite the carriage
  // return or spaces. The N/A and negative lines together yield a single 0, and 99 s yields no
  // more than 1. out_time_ms is ignored, or 0.95 would appear.
  const Case cases[] = {
      {"fractions",
       "frame=1\nout_time_us=N/A\nout_time_us=-23220\nout_time_us=500000\r\nout_time_us=  1500000 \n"
       "out_time_ms=1900000\nout_time_us=99000000\nprogress=end\n",
       2.0, {0.0f, 0.25f, 0.75f, 1.0f}},
      {"no duration, no progress", "out_time_us=500000\n", 0.0, {}},
      // A line that is not UTF-8 ends the reading; the run still finishes.
      {"reading ends at a line that is not UTF-8", "out_time_us=500000\n\377\nout_time_us=1500000\n", 2.0, {0.25f}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_text(dir / "stdout", c.output);
    FakeFfmpeg fake(dir.path(), "cat \"$dir/stdout\"; printf new > \"$part\"");
    const Outcome result = run(fake.path(), dir / "clip.mp4", c.duration);
    EXPECT_EQ(result.error, "") << c.name;
    EXPECT_EQ(result.progress, c.want) << c.name;
  }
}

TEST(RunFfmpeg, CreatesTheOutputFolderFirst) {
  TempDir dir;
  FakeFfmpeg fake(dir.path(), "printf new > \"$part\"");
  const auto output = dir / "a" / "b" / "clip.mp4";
  ASSERT_EQ(run(fake.path(), output).error, "");
  EXPECT_EQ(read_text(output), "new");

  // A plain file where a folder is needed makes creating sub fail. The message names that folder,
  // not the clip.
  write_text(dir / "file", "");
  const auto blocked = dir / "file" / "sub";
  const Outcome result = run(fake.path(), blocked / "clip.mp4");
  EXPECT_EQ(result.error.rfind("Could not create " + blocked.string() + ": ", 0), 0u) << result.error;
}

TEST(RunFfmpeg, FailuresToStartOrToMoveIntoPlaceLeaveNothing) {
  TempDir dir;
  const auto output = dir / "clip.mp4";
  write_text(output, "old");
  EXPECT_EQ(run(dir / "missing-ffmpeg", output).error, "Could not start ffmpeg: No such file or directory (os error 2)");
  EXPECT_EQ(read_text(output), "old");

  // An empty script exits with 0 but writes nothing, so the run still fails: there is no partial
  // file to move.
  FakeFfmpeg fake(dir.path(), "");
  EXPECT_EQ(run(fake.path(), output).error,
            "Could not write " + output.string() + ": No such file or directory (os error 2)");
  // A folder in the output's place cannot be replaced by a file.
  FakeFfmpeg writer(dir.path(), "printf new > \"$part\"");
  std::filesystem::create_directory(dir / "taken.mp4");
  const Outcome taken = run(writer.path(), dir / "taken.mp4");
  EXPECT_EQ(taken.error.rfind("Could not write " + (dir / "taken.mp4").string() + ": ", 0), 0u) << taken.error;
  EXPECT_FALSE(std::filesystem::exists(dir / "taken.mp4.part"));
}

TEST(RunFfmpeg, CancellingARealRunEndsFfmpegAndKeepsTheOlderFile) {
  TempDir dir;
  const auto ffmpeg = testing::link_real_ffmpeg(dir.path());
  const auto output = dir / "clip.mp4";
  write_text(output, "an older clip");
  // Ten minutes of 720p encoding: far longer than the test waits.
  const std::vector<std::string> args = {"-hide_banner", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi",
                                         "-i", "testsrc=size=1280x720:rate=30:duration=600", "-c:v", "libx264"};
  Outcome result;
  // Both callbacks share result: the first report fills progress, and the next check then asks to
  // stop. run would not do here, as it keeps its Outcome to itself until it returns.
  const CancelCheck after_first_report = [&] { return !result.progress.empty(); };
  const ProgressFn progress = [&](float f) { result.progress.push_back(f); };
  auto status = run_ffmpeg(platform::Command{ffmpeg, args}, output, 600, after_first_report, progress);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "cancelled");
  EXPECT_EQ(result.progress.size(), 1u);
  EXPECT_EQ(read_text(output), "an older clip");
  EXPECT_FALSE(std::filesystem::exists(dir / "clip.mp4.part"));
  // The partial file's path is an argument of the ffmpeg process and lies in this test's own
  // folder, so a match would be a leftover of this run.
  EXPECT_FALSE(process_running_with((dir / "clip.mp4.part").string()));
}

TEST(FfmpegFileArgument, IsAbsoluteSoItReadsAsNeitherAnOptionNorAProtocol) {
  // A relative name is put after the current folder and so begins with a slash: -y.mp4 no longer
  // starts with a dash, and concat: no longer stands first, where ffmpeg would read a protocol. An
  // absolute path stays as it is, colon included.
  const auto here = std::filesystem::current_path();
  EXPECT_EQ(ffmpeg_file_argument("/music/a:b.mp4"), "/music/a:b.mp4");
  EXPECT_EQ(ffmpeg_file_argument("-y.mp4"), (here / "-y.mp4").string());
  EXPECT_EQ(ffmpeg_file_argument("concat:a.mp4|b.mp4"), (here / "concat:a.mp4|b.mp4").string());
}

}  // namespace
}  // namespace sonivera
