/*
 * Checks that a file's stamp is stable while the file is untouched and changes when the file is
 * replaced, even by a copy with equal bytes and time.
 */
#include "core/file_stamp.h"

#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "support/temp_dir.h"

namespace sonivera {
namespace {

using testing::TempDir;

TEST(FileStamp, TellsEveryRenamedVersionApartEvenWithTheSameTimeAndBytes) {
  TempDir dir;
  const auto path = dir / "sonivera.cutlist.json";
  EXPECT_EQ(file_stamp(path), std::nullopt) << "missing";

  ASSERT_TRUE(replace_file(path, dir / "temp", "{}"));
  ASSERT_TRUE(testing::set_mtime(path, 1'700'000'000));
  const auto first = file_stamp(path);
  ASSERT_TRUE(first);
  EXPECT_EQ(file_stamp(path), first) << "unchanged";
  EXPECT_EQ(first->size, 2u);
  EXPECT_EQ(first->mtime_ns, 1'700'000'000'000'000'000);

  // A second writer within the same tick: same bytes, same modification time.
  ASSERT_TRUE(replace_file(path, dir / "temp", "{}"));
  ASSERT_TRUE(testing::set_mtime(path, 1'700'000'000));
  const auto second = file_stamp(path);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->mtime_ns, first->mtime_ns);
  // Size and time are equal here, so the stamp must hold something more that tells the two files
  // apart.
  EXPECT_NE(second, first);
}

}  // namespace
}  // namespace sonivera
