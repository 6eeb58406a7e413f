#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "hearthframe/library/item_file.h"
#include "hearthframe/library/item_store.h"
#include "hearthframe/library/publishing.h"
#include "support/library_env.h"

namespace hearthframe::library {
namespace {

using sonivera::testing::LibraryEnv;
using sonivera::testing::test_item;
namespace fs = std::filesystem;

// Reads the item's file until told to stop; counts the reads that failed.
class Reader {
 public:
  explicit Reader(fs::path file)
      : thread_([this, file = std::move(file)] {
          while (!stop_.load()) {
            if (!read_item_file(file)) failures_.fetch_add(1);
          }
        }) {}
  int stop() {
    stop_.store(true);
    thread_.join();
    return failures_.load();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> failures_{0};
  std::thread thread_;
};

Item published(int round) {
  Item item = test_item("shared", ItemKind::Video, ItemStatus::Ready);
  // A new text each round, so that every publish writes.
  item.notes = "publish " + std::to_string(round) + std::string(2000, '.');
  return item;
}

TEST(ConcurrentWrites, ThreadsOnOneItemNeverLeaveAnUnreadableFile) {
  LibraryEnv env;
  ASSERT_TRUE(publish_item(published(-1)));
  Reader reader(item_file_name(env.folder(), "shared"));
  constexpr int kRounds = 40;
  std::atomic<int> failed_writes{0};
  std::vector<std::thread> writers;
  // Two threads publish as a folder watch would, two edit as views do.
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([w, &failed_writes] {
      for (int round = 0; round < kRounds; ++round) {
        const bool ok = w == 0 || w == 1 ? publish_item(published(w * kRounds + round)).ok()
                        : w == 2         ? set_item_tags("shared", {"tag" + std::to_string(round)}).ok()
                                         : set_item_notes("shared", "edit " + std::to_string(round)).ok();
        if (!ok) failed_writes.fetch_add(1);
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(reader.stop(), 0);
  EXPECT_EQ(failed_writes.load(), 0);
  // Only the item's file is left: every temporary was renamed into place.
  EXPECT_EQ(std::distance(fs::directory_iterator(env.folder()), fs::directory_iterator()), 1);
}

TEST(ConcurrentWrites, AnotherProcessWritingTheSameItem) {
  LibraryEnv env;
  ASSERT_TRUE(publish_item(published(-1)));
  constexpr int kRounds = 60;
  // Forked while this process has one thread only.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The other process: its own temporary name, the same item file.
    bool ok = true;
    for (int round = 0; round < kRounds; ++round) ok = write_item(env.folder(), published(1000 + round)).ok() && ok;
    ::_exit(ok ? 0 : 1);
  }
  Reader reader(item_file_name(env.folder(), "shared"));
  int failed_writes = 0;
  for (int round = 0; round < kRounds; ++round) failed_writes += publish_item(published(round)).ok() ? 0 : 1;
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(failed_writes, 0);
  EXPECT_EQ(reader.stop(), 0);
}

}  // namespace
}  // namespace hearthframe::library
