/*
 * Tests that replace_file keeps the target's permissions and clears away temporary files left by
 * writers that have died, both directly and through Cutlist::save. Temporary names carry the
 * writer's pid, so the tests need real processes: one that has ended, one that is running, and
 * children killed in the middle of a save. A leftover is removed by the next save to the same
 * target.
 */
#include "core/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "core/cutlist.h"
#include "support/temp_dir.h"

namespace sonivera {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) out.insert(entry.path().filename().string());
  return out;
}

// A pid that no process has: a child that has exited and been reaped.
pid_t dead_pid() {
  pid_t pid = ::fork();
  // _exit skips the exit handlers and stream buffers inherited from the test process. The parent's
  // waitpid matters as well: an unreaped child would still hold its pid.
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits. A
  // failed stat gives 0.
  return st.st_mode & 07777;
}

TEST(ReplaceFile, KeepsTheModeOfTheFileItReplaces) {
  TempDir dir;
  const auto target = dir / "a.json";
  ASSERT_TRUE(replace_file(target, dir / unique_temp_name("a.json"), "one").ok());
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  ASSERT_TRUE(replace_file(target, dir / unique_temp_name("a.json"), "two").ok());
  EXPECT_EQ(read_text(target), "two");
  EXPECT_EQ(mode_of(target), 0600u);

  // Through the cut list's own save.
  ASSERT_TRUE(Cutlist{}.save(dir.path()).ok());
  ASSERT_EQ(::chmod((dir / kCutlistFileName).c_str(), 0640), 0);
  ASSERT_TRUE(Cutlist{}.save(dir.path()).ok());
  EXPECT_EQ(mode_of(dir / kCutlistFileName), 0640u);
}

TEST(ReplaceFile, RemovesOnlyTheTemporariesOfThisTargetWhoseWriterIsGone) {
  TempDir dir;
  const std::string dead = std::to_string(dead_pid());
  // The parent process is certain to be another pid, and it normally outlives the test.
  const std::string alive = std::to_string(::getppid());
  const std::string own = std::to_string(::getpid());
  const std::set<std::string> kept = {
      ".a.json." + alive + "-3.tmp",  // another writer still at work
      ".a.json." + own + "-9.tmp",    // this process's own
      ".b.json." + dead + "-0.tmp",   // another target
      ".a.json.tmp",                  // no pid in the name
      ".a.json." + dead + "-x.tmp",   // not a name we make
      "a.json." + dead + "-0.tmp",
  };
  for (const auto& name : kept) write_text(dir / name, "keep");
  // Two different counters, so removal can't depend on one particular number.
  write_text(dir / (".a.json." + dead + "-0.tmp"), "litter");
  write_text(dir / (".a.json." + dead + "-17.tmp"), "litter");

  ASSERT_TRUE(replace_file(dir / "a.json", dir / unique_temp_name("a.json"), "new").ok());
  // Exactly these names may remain, so the call's own temporary file must be gone too.
  auto expected = kept;
  expected.insert("a.json");
  EXPECT_EQ(names_in(dir.path()), expected);
}

TEST(CutlistSave, NoTemporaryOutlivesAWriterKilledMidSave) {
  TempDir dir;
  Cutlist big;
  // 40000 splits make each save long enough to be caught halfway.
  for (int i = 0; i < 2000; ++i) {
    RecordingEdit& e = big.entry("recording " + std::to_string(i) + ".mp3");
    for (uint64_t k = 1; k <= 20; ++k) e.splits.push_back({k * 44100 * 60, SplitState::Confirmed, 2.5f, {"title"}});
  }
  auto has_temporary = [&] {
    for (const auto& name : names_in(dir.path()))
      if (name.starts_with(".sonivera.cutlist.json.")) return true;
    return false;
  };
  // Kill writers until one has left its temporary file behind.
  int litter = 0;
  for (int attempt = 0; attempt < 50 && litter == 0; ++attempt) {
    pid_t pid = ::fork();
    // The child saves until it is killed and never returns into the test framework.
    if (pid == 0) {
      while (true) (void)big.save(dir.path());
    }
    // Waits for a temporary file to appear, and also stops if the child ends by itself.
    while (!has_temporary() && ::waitpid(pid, nullptr, WNOHANG) == 0) {
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // Looked at again after the kill, since the child may have finished that save in the meantime.
    if (has_temporary()) ++litter;
  }
  ASSERT_GT(litter, 0);
  // The killed writer has been reaped, so its pid counts as gone and this save may clean up.
  ASSERT_TRUE(Cutlist{}.save(dir.path()).ok());
  EXPECT_FALSE(has_temporary());
  EXPECT_EQ(read_text(dir / kCutlistFileName), cutlist_to_json(Cutlist{}));
}

}  // namespace
}  // namespace sonivera
