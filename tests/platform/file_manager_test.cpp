#include "platform/file_manager/file_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// A character left bare would change what the URI names: "#" and "?" would
// cut the name short, "%" would be read as an escape.
TEST(FileUri, EscapesEverythingThatIsNoPlainPathCharacter) {
  struct Case {
    std::string path;
    std::string uri;
  };
  const Case cases[] = {
      {"/takes/one.wav", "file:///takes/one.wav"},
      {"/takes/-n.wav", "file:///takes/-n.wav"},
      {"/my takes/a#b?c%d.wav", "file:///my%20takes/a%23b%3Fc%25d.wav"},
      {"/takes/Überspielung.wav", "file:///takes/%C3%9Cberspielung.wav"},
      {"/takes/", "file:///takes/"},
  };
  for (const auto& c : cases) {
    auto uri = platform::file_uri(c.path);
    ASSERT_TRUE(uri) << c.path;
    EXPECT_EQ(*uri, c.uri);
  }
  auto relative = platform::file_uri("one.wav");
  ASSERT_TRUE(relative);
  EXPECT_EQ(*relative, "file://" + (std::filesystem::current_path() / "one.wav").string());
}

}  // namespace
