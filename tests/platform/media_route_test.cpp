/*
 * Checks how a Range header and a resource's size become a status, a first byte and a length, and
 * then that in-memory media answers a request by the same rules. The second test reads the bytes
 * through the answer itself, using the offset and length it carries.
 */
#include "platform/media_route.h"

#include <gtest/gtest.h>

namespace {

using platform::answer_range;
using platform::RangeAnswer;

TEST(MediaRoute, RangeHeadersGiveTheBytesToSend) {
  struct Case {
    const char* header;  // nullptr: none
    uint64_t size;
    RangeAnswer want;
  };
  // The wanted values are status, offset and length. For 100 bytes, "bytes=90-200" is cut at byte
  // 99 and gives 10 bytes from 90; "bytes=-10" means the last ten and gives the same.
  const Case cases[] = {
      {nullptr, 100, {200, 0, 100}},
      {"bytes=0-", 100, {206, 0, 100}},
      {"bytes=5-9", 100, {206, 5, 5}},
      {"bytes=90-200", 100, {206, 90, 10}},
      {"bytes=-10", 100, {206, 90, 10}},
      {"bytes=-500", 100, {206, 0, 100}},
      {"bytes=99-99", 100, {206, 99, 1}},
      {"bytes=100-", 100, {416, 0, 0}},
      {"bytes=-0", 100, {416, 0, 0}},
      {"bytes=0-", 0, {416, 0, 0}},
      {" bytes=1-2 ", 100, {206, 1, 2}},
      // Unusable headers are ignored: the whole resource is sent.
      {"bytes=9-5", 100, {200, 0, 100}},
      {"bytes=0-1,5-6", 100, {200, 0, 100}},
      {"items=0-5", 100, {200, 0, 100}},
      {"bytes=a-b", 100, {200, 0, 100}},
      {"bytes=18446744073709551616-", 100, {200, 0, 100}},
  };
  for (const auto& c : cases) {
    // A string_view must not be built from a null pointer, so a null header becomes nullopt.
    auto got = answer_range(c.header ? std::optional<std::string_view>(c.header) : std::nullopt, c.size);
    EXPECT_EQ(got, c.want) << (c.header ? c.header : "(none)") << " of " << c.size;
  }
}

TEST(MediaRoute, MemoryMediaAnswersFromItsBytes) {
  platform::MemoryMedia media;
  media.add("a.mp4", "video/mp4", "0123456789");
  auto r = media.answer({"a.mp4", "bytes=2-4"});
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.content_type, "video/mp4");
  EXPECT_EQ(platform::content_range(r), "bytes 2-4/10");
  char buf[8] = {};
  auto n = r.read(r.offset, buf, r.length);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "234");
  EXPECT_EQ(media.answer({"b.mp4", std::nullopt}).status, 404);
  // Ten bytes end at offset 9, so a start of 10 is out of range and the answer names only the
  // total.
  auto beyond = media.answer({"a.mp4", "bytes=10-"});
  EXPECT_EQ(beyond.status, 416);
  EXPECT_EQ(platform::content_range(beyond), "bytes */10");
}

}  // namespace
