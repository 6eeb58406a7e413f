#include "core/file_stamp.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "core/atomic_file.h"
#include "support/temp_dir.h"

namespace sonivera {
namespace {

using testing::TempDir;

timespec as_timespec(int64_t ns) { return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)}; }

TEST(FileStamp, TellsEveryRenamedVersionApartEvenWithTheSameTimeAndBytes) {
  TempDir dir;
  const auto path = dir / "sonivera.cutlist.json";
  EXPECT_EQ(file_stamp(path), std::nullopt) << "missing";

  ASSERT_TRUE(replace_file(path, dir / "temp", "{}"));
  const auto first = file_stamp(path);
  ASSERT_TRUE(first);
  EXPECT_EQ(file_stamp(path), first) << "unchanged";
  EXPECT_EQ(first->size, 2u);

  // A second writer within the same tick: same bytes, same modification time.
  ASSERT_TRUE(replace_file(path, dir / "temp", "{}"));
  const timespec times[2] = {as_timespec(first->mtime_ns), as_timespec(first->mtime_ns)};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const auto second = file_stamp(path);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->mtime_ns, first->mtime_ns);
  EXPECT_NE(second, first);
}

}  // namespace
}  // namespace sonivera
