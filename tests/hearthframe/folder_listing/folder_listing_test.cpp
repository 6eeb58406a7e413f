/*
 * Builds real folders in a temporary place and compares what list_folder gives with what the file
 * system says. The first test fixes which entries come back, their order and their times; the
 * second fixes that a failure gives an empty list.
 */
#include "hearthframe/folder_listing/folder_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace hearthframe {
namespace {

namespace fs = std::filesystem;
using sonivera::testing::TempDir;

std::vector<std::string> names(const std::vector<FolderEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry.path.filename().string());
  return out;
}

TEST(ListFolder, EveryEntryComesWithItsTimeInTheByteOrderOfTheNames) {
  TempDir folder;
  for (const char* name : {"b.wav", "B.wav", "a b.wav", "ä.wav", "a.wav", ".hidden", "._a.wav", "~"})
    sonivera::testing::write_text(folder / name, name);
  fs::create_directory(folder / "a");
  fs::create_directory(folder / "a" / "inside");
  fs::create_symlink(folder / "missing", folder / "dangling");

  const auto entries = list_folder(folder.path());
  // Bytes, not a locale, set the order: '_' (0x5F) comes before 'h' (0x68), a space before '.',
  // and the first UTF-8 byte of "ä" (0xC3) after '~' (0x7E). The nested "inside" is absent, as the
  // listing goes one level deep.
  EXPECT_EQ(names(entries), (std::vector<std::string>{"._a.wav", ".hidden", "B.wav", "a", "a b.wav", "a.wav",
                                                      "b.wav", "dangling", "~", "ä.wav"}));
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry.path);
    EXPECT_EQ(entry.path.parent_path(), folder.path());
    // Reading the time follows the link, so "dangling" sets ec instead of throwing.
    std::error_code ec;
    const auto time = fs::last_write_time(entry.path, ec);
    EXPECT_EQ(entry.modified, ec ? std::nullopt : std::optional(time)) << "a link that leads nowhere has no time";
  }
}

TEST(ListFolder, AFolderThatCannotBeListedIsEmpty) {
  TempDir folder;
  sonivera::testing::write_text(folder / "file", "x");
  for (const fs::path& path : {folder / "missing", folder / "file", fs::path()}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(list_folder(path).empty());
  }
}

}  // namespace
}  // namespace hearthframe
