/*
 * Checks, with tables of cases, how paths are compared, split into name, extension, stem and
 * parent, and searched for a NUL. In the tables nullopt means that the path has no such part,
 * which is not the same as an empty part: "notes." has an empty extension, "notes" has none.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "hearthframe/library/item_path.h"

namespace hearthframe::library {
namespace {

using namespace std::string_literals;

TEST(ItemPath, SamePathComparesComponents) {
  struct Case {
    const char *a, *b;
    bool same;
  };
  const Case cases[] = {
      {"/music/a.wav", "/music/a.wav", true},
      {"/music//a.wav", "/music/a.wav", true},
      {"/music/", "/music", true},           // a trailing separator makes no difference
      {"/music/./a.wav", "/music/a.wav", true},
      {"./a.wav", "a.wav", false},           // a leading "." is a component
      {"/music/a.wav", "music/a.wav", false},  // absolute and relative differ
      {"/music/A.wav", "/music/a.wav", false},
      {"/music\\a.wav", "/music/a.wav", false},  // "\" is part of a name here
      {"/music/../a.wav", "/a.wav", false},      // ".." is not resolved
      {"/music/a", "/music/a/b", false},
      {"", "", true},
      {"/", "//", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(same_path(c.a, c.b), c.same);
    // Swapping the two paths must not change the answer.
    EXPECT_EQ(same_path(c.b, c.a), c.same);
  }
}

// The extension starts after the last dot, so "take.1.wav" splits into "take.1" and "wav". A path
// that ends in ".." or is just the root has no name, and then no stem or extension either.
TEST(ItemPath, NameExtensionAndStem) {
  struct Case {
    const char* path;
    std::optional<std::string_view> name, extension, stem;
  };
  const auto none = std::nullopt;
  const Case cases[] = {
      {"/music/CLIP.MP4", "CLIP.MP4", "MP4", "CLIP"},
      {"/music/take.1.wav/", "take.1.wav", "wav", "take.1"},
      {"/music/.json", ".json", none, ".json"},  // a leading dot starts a hidden name
      {"/music/notes", "notes", none, "notes"},
      {"/music/notes.", "notes.", "", "notes"},
      {"/music/a.wav/.", "a.wav", "wav", "a"},
      {"/music/..", none, none, none},
      {"/", none, none, none},
      {"", none, none, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::filesystem::path path(c.path);
    EXPECT_EQ(path_file_name(path), c.name);
    EXPECT_EQ(path_extension(path), c.extension);
    EXPECT_EQ(path_stem(path), c.stem);
  }
}

// The parent keeps its closing separator. A leading "." counts as a component, so "./a.wav" has
// the parent "./" while "a.wav" has none.
TEST(ItemPath, ParentIsWhatComesBeforeTheLastComponent) {
  struct Case {
    const char* path;
    std::optional<std::string_view> parent;
  };
  const Case cases[] = {
      {"/music/live/a.wav", "/music/live/"},
      {"/music/live/a.wav/", "/music/live/"},  // a trailing separator makes no difference
      {"/music/live/a.wav/.", "/music/live/"},
      {"/a.wav", "/"},
      {"music/a.wav", "music/"},
      {"a.wav", std::nullopt},
      {"./a.wav", "./"},
      {"/", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(path_parent(c.path), c.parent) << c.path;
}

TEST(ItemPath, NulIsFound) {
  // The s suffix keeps the literal's full length. Made from a plain character pointer, the string
  // would end at the NUL and there would be nothing to find.
  EXPECT_TRUE(holds_nul("/etc/passwd\0.mp4"s));
  EXPECT_FALSE(holds_nul("/etc/passwd.mp4"));
}

}  // namespace
}  // namespace hearthframe::library
