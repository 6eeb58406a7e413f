#include "core/file_descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

namespace sonivera {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// A pipe's two ends, the reading one first.
std::pair<int, int> make_pipe() {
  int fds[2] = {-1, -1};
  // EXPECT and not ASSERT, since ASSERT returns no value and cannot be used here.
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  return {fds[0], fds[1]};
}

TEST(UniqueFd, ClosesWhenDroppedOrGivenAnotherAndNotWhenReleased) {
  const auto [a, b] = make_pipe();
  {
    UniqueFd owner(a);
    UniqueFd moved(std::move(owner));
    EXPECT_FALSE(owner) << "a moved-from owner owns nothing";
    EXPECT_TRUE(is_open(a)) << "a move closes nothing";
    moved = UniqueFd(b);
    EXPECT_FALSE(is_open(a)) << "the descriptor it held is closed when it takes another";
    EXPECT_EQ(moved.get(), b);
    EXPECT_EQ(moved.release(), b);
    EXPECT_FALSE(moved);
  }
  EXPECT_TRUE(is_open(b)) << "a released descriptor stays open";
  ::close(b);
}

TEST(FileDescriptor, WritesAllBytesAndReadsThemBack) {
  const auto [reader, writer] = make_pipe();
  UniqueFd in(reader);
  UniqueFd out(writer);
  // Small enough for a Linux pipe's buffer, so the write ends though nobody reads yet; 4000 is no
  // multiple of 1024, so the reads cannot all fill the chunk.
  const std::string text(4000, 'x');
  ASSERT_TRUE(write_all(out.get(), text));
  // Closes the writing end. Without this the read after the last byte would wait forever instead
  // of returning 0.
  out = UniqueFd();
  std::string got;
  std::byte chunk[1024];
  for (;;) {
    auto n = read_some(in.get(), chunk);
    ASSERT_TRUE(n) << n.error().text();
    if (*n == 0) break;
    got.append(reinterpret_cast<const char*>(chunk), *n);
  }
  EXPECT_EQ(got, text);
}

TEST(FileDescriptor, FailsWithTheSystemsError) {
  const auto [reader, writer] = make_pipe();
  UniqueFd in(reader);
  UniqueFd out(writer);
  const auto written = write_all(in.get(), "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().os_code(), EBADF) << "the reading end cannot be written";
  std::byte chunk[8];
  const auto read = read_some(out.get(), chunk);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().os_code(), EBADF) << "the writing end cannot be read";
}

}  // namespace
}  // namespace sonivera
