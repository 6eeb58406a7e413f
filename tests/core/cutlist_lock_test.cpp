/*
 * Checks the lock that keeps two programs from editing one folder's cut list at the same time. It
 * is a flock on a file inside the folder, owned by a movable guard: the lock goes with the guard,
 * while the file stays for the next holder. The tests probe it from outside through lock_is_held,
 * and the last one lets two real processes compete.
 */
#include "core/cutlist_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "core/cutlist.h"
#include "support/cutlist_writer.h"
#include "support/stdio_child.h"
#include "support/temp_dir.h"

namespace sonivera {
namespace {

using testing::TempDir;

// Whether someone else holds the folder's lock: tried through a descriptor
// of our own, which flock treats as another holder.
bool lock_is_held(const std::filesystem::path& folder) {
  int fd = ::open((folder / kCutlistLockFileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // LOCK_NB makes the attempt return at once, and EWOULDBLOCK tells a held lock from other
  // failures. If the attempt succeeds, closing the descriptor gives the lock back.
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

TEST(CutlistLock, IsHeldUntilTheGuardGoesAndItsFileStays) {
  TempDir folder;
  const auto lock_file = folder / ".sonivera.cutlist.lock";
  {
    auto lock = lock_cutlist(folder.path());
    ASSERT_TRUE(lock) << lock.error().text();
    EXPECT_TRUE(std::filesystem::is_regular_file(lock_file)) << "created when missing";
    EXPECT_TRUE(lock_is_held(folder.path()));
    std::optional<CutlistLock> moved(std::move(*lock));
    EXPECT_TRUE(lock_is_held(folder.path())) << "moving the guard keeps the lock";
    // The moved-from guard in lock is still alive here, so the release must come from the guard
    // that took over.
    moved.reset();
    EXPECT_FALSE(lock_is_held(folder.path()));
  }
  EXPECT_TRUE(std::filesystem::exists(lock_file)) << "never deleted";
  auto again = lock_cutlist(folder.path());
  ASSERT_TRUE(again) << "an existing lock file is taken again";
  EXPECT_TRUE(lock_is_held(folder.path()));
}

TEST(CutlistLock, AProgramStartedWhileItIsHeldDoesNotKeepIt) {
  TempDir folder;
  auto lock = lock_cutlist(folder.path());
  ASSERT_TRUE(lock);
  // A flock belongs to the open file, which a child shares through an inherited descriptor. If the
  // descriptor survived into cat, the lock would last as long as cat runs, whatever the guard
  // does.
  testing::StdioChild child("/bin/cat", {});  // runs until its input closes
  ASSERT_TRUE(child.started());
  { auto released = std::move(*lock); }
  EXPECT_FALSE(lock_is_held(folder.path()));
  child.close_stdin();
  EXPECT_TRUE(child.wait());
}

TEST(CutlistLock, FailsWithTheReasonInAMissingFolder) {
  TempDir folder;
  auto lock = lock_cutlist(folder / "gone");
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().os_code(), ENOENT);
  EXPECT_EQ(lock.error().message(), "locking the cutlist in " + path_text(folder / "gone"));
}

TEST(CutlistLock, TwoProcessesEditingOneRecordingLoseNoEdit) {
  auto folder = TempDir::in_memory();
  const std::vector<std::string> args{folder.path().string(), "take.wav", "500"};
  testing::StdioChild first(SONIVERA_CUTLIST_WRITER, args);
  testing::StdioChild second(SONIVERA_CUTLIST_WRITER, args);
  ASSERT_TRUE(first.started() && second.started());
  EXPECT_EQ(first.wait(), 0);
  EXPECT_EQ(second.wait(), 0);
  auto cutlist = Cutlist::load(folder.path());
  ASSERT_TRUE(cutlist) << cutlist.error().text();
  // Each process makes 500 edits. Had one loaded between the other's load and save, its own save
  // would have wiped out that edit and the count would fall short of 1000.
  EXPECT_EQ(testing::edit_count(cutlist->entry("take.wav")), 1000);
}

}  // namespace
}  // namespace sonivera
