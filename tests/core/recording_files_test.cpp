/*
 * Checks the rules for finding recordings in a folder and for turning their paths into names, keys
 * and times. The tests that touch the disk build their own TempDir, fill it with small files and
 * links, and compare the listing by file name through names. The rest are tables of paths, keys or
 * seconds, with SCOPED_TRACE naming the row that failed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/recording_files.h"
#include "support/temp_dir.h"

namespace sonivera {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.filename().string());
  return out;
}

// The extension is what follows the last dot, in any mix of case, and there must be something
// before that dot: .wav is a hidden file without an extension, while ..mp3 has the stem "." and
// counts. The tests go by the path alone, and none of these files need exist.
TEST(RecordingFiles, RecognisesRecordingsByExtension) {
  struct Case { fs::path path; bool recording, video, mp3, wav; };
  const Case cases[] = {
      {"a.mp3", true, false, true, false},      {"/x/a.MP3", true, false, true, false},
      {"a.Wav", true, false, false, true},      {"a.mp4", true, true, false, false},
      {"a.M4V", true, true, false, false},      {"a.MOV", true, true, false, false},
      {"a.flac", false, false, false, false},   {"a.m4a", false, false, false, false},
      {"mp3", false, false, false, false},      {".wav", false, false, false, false},
      {"..mp3", true, false, true, false},      {"a.tar.mp3", true, false, true, false},
      {"a.mp3.txt", false, false, false, false}, {"dir/", false, false, false, false},
      {"a.mp3/..", false, false, false, false},  {"a.", false, false, false, false},
      {"a.mp\xff", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(is_recording_path(c.path), c.recording);
    EXPECT_EQ(is_video_path(c.path), c.video);
    EXPECT_EQ(is_mp3_path(c.path), c.mp3);
    EXPECT_EQ(is_wav_path(c.path), c.wav);
  }
  EXPECT_TRUE(has_extension_in("a.FLAC", std::array<std::string_view, 1>{"flac"}));
}

// A listing keeps regular files and links that lead to one, under the link's own name. Directories
// are left out despite a matching extension, as are links to directories, dangling links and names
// starting with "._".
TEST(RecordingFiles, ListsRecordingsInDisplayOrder) {
  TempDir dir;
  for (const char* name : {"b.mp3", "A.wav", "._a.mp3", "c.txt", "C.MOV", "zed.mp3", "\u00c9clair.mp3"}) {
    write_text(dir / name, "x");
  }
  fs::create_directory(dir / "d.mp3");
  fs::create_symlink(dir / "b.mp3", dir / "link.mp3");
  fs::create_symlink(dir / "missing.wav", dir / "dangling.mp3");
  fs::create_directory_symlink(dir / "d.mp3", dir / "dirlink.mp3");

  auto listed = list_recording_files(dir.path());
  ASSERT_TRUE(listed.ok()) << listed.error().text();
  // Lower-cased "é" (0xC3 0xA9) sorts after every ASCII letter.
  EXPECT_EQ(names(*listed), (std::vector<std::string>{"A.wav", "b.mp3", "C.MOV", "link.mp3", "zed.mp3",
                                                      "\u00c9clair.mp3"}));
  for (const auto& p : *listed) EXPECT_EQ(p.parent_path(), dir.path());
}

// The three names have equal sort keys, so the sort must be stable. The folder's own order is up
// to the file system, which is why the test reads it and does not spell it out.
TEST(RecordingFiles, NamesEqualButForCaseKeepTheFolderOrder) {
  TempDir dir;
  write_text(dir / "take.mp3", "x");
  write_text(dir / "TAKE.mp3", "x");
  write_text(dir / "Take.mp3", "x");
  std::vector<std::string> folder_order;
  for (const auto& entry : fs::directory_iterator(dir.path())) folder_order.push_back(entry.path().filename());
  auto listed = list_recording_files(dir.path());
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(names(*listed), folder_order);
}

TEST(RecordingFiles, MissingFolderIsAnError) {
  TempDir dir;
  auto listed = list_recording_files(dir / "nope");
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().text(), "No such file or directory (os error 2)");
  EXPECT_EQ(listed.error().os_code(), ENOENT);

  write_text(dir / "file.mp3", "x");
  // A path that exists but is a file fails too, and does not give an empty list.
  EXPECT_FALSE(list_recording_files(dir / "file.mp3").ok());
}

// Only the file name counts, not the folder: /x/B.mp3 does not come before /y/a.mp3. A name that
// is the start of another comes first, and "ä.mp3" precedes "äb.mp3" because the dot is a smaller
// byte than b.
TEST(RecordingFiles, FileNameOrder) {
  struct Case { fs::path a, b; bool less; };
  const Case cases[] = {
      {"/x/a.mp3", "/y/B.mp3", true},
      {"/x/B.mp3", "/y/a.mp3", false},
      {"/x/b.mp3", "/x/B.mp3", false},  // equal keys: neither is less
      {"/x/B.mp3", "/x/b.mp3", false},
      {"/x/", "/x/a.mp3", true},        // no file name sorts first
      {"/x/a.mp3", "/x/", false},
      {"/x/ab", "/x/abc", true},
      {"/x/zz.mp3", "/x/\u00e4.mp3", true},
      {"/x/\u00c4.mp3", "/x/\u00e4b.mp3", true},  // full lower-casing, then bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.string() + " < " + c.b.string());
    EXPECT_EQ(file_name_less(c.a, c.b), c.less);
  }
}

// Extensions come without their dot and keep their case. A path ending in a slash or in ".." has
// no file name at all. Bytes that are not UTF-8 turn into U+FFFD, so such a string is fit for
// showing but no longer names the file on disk.
TEST(RecordingFiles, FileNameStrings) {
  struct Case { fs::path path; std::string name, stem, extension; };
  const Case cases[] = {
      {"/music/Live.mp3", "Live.mp3", "Live", "mp3"},
      {"Live.tar.MP3", "Live.tar.MP3", "Live.tar", "MP3"},
      {"/music/.hidden", ".hidden", ".hidden", ""},
      {"/music/noext", "noext", "noext", ""},
      {"/music/dot.", "dot.", "dot", ""},
      {"/music/", "", "", ""},
      {"", "", "", ""},
      {"/music/..", "", "", ""},
      {"/music/x\xff.mp3", "x\uFFFD.mp3", "x\uFFFD", "mp3"},
      {"/music/x.w\xffv", "x.w\uFFFDv", "x", "w\uFFFDv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(file_name_string(c.path), c.name);
    EXPECT_EQ(file_stem_string(c.path), c.stem);
    EXPECT_EQ(file_extension_string(c.path), c.extension);
  }
}

// A key must be one plain name, so that the result stays directly inside the folder. Separators,
// "." and ".." are refused, whereas ..wav is an ordinary name and passes.
TEST(RecordingFiles, KeysBecomePathsOnlyWhenPlainNames) {
  struct Case { std::string key; std::optional<fs::path> path; };
  const Case cases[] = {
      {"Live.mp3", fs::path("/music/Live.mp3")},
      {"Set: 2 (cleaned).wav", fs::path("/music/Set: 2 (cleaned).wav")},
      {"..wav", fs::path("/music/..wav")},
      {"../Live.mp3", std::nullopt},
      {"sub/Live.mp3", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"..", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {std::string("a\0b.mp3", 7), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(recording_path_for_key("/music", c.key), c.path);
  }
}

// Both forms start from the count of milliseconds, which is why 59.9996 shows as 1:00 even where
// fractions are dropped. Hours appear from 3600 seconds on, and without them only the form with
// milliseconds pads the minutes. Negative numbers and NaN count as zero. Infinity stops at 2^64 -
// 1 milliseconds, which is 5124095576030 hours, 1551 seconds and 615 milliseconds.
TEST(RecordingFiles, TimeTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case { double seconds; std::string with_ms, whole; };
  const Case cases[] = {
      {0, "00:00.000", "0:00"},
      {61.5, "01:01.500", "1:01"},
      {59.9, "00:59.900", "0:59"},            // whole seconds are truncated
      {59.9996, "01:00.000", "1:00"},         // after rounding to the millisecond
      {605, "10:05.000", "10:05"},
      {3599.999, "59:59.999", "59:59"},
      {3600, "1:00:00.000", "1:00:00"},
      {3725, "1:02:05.000", "1:02:05"},
      {36000, "10:00:00.000", "10:00:00"},
      {-3, "00:00.000", "0:00"},
      {0.0005, "00:00.001", "0:00"},          // halves away from zero
      {0.0004, "00:00.000", "0:00"},
      {std::nan(""), "00:00.000", "0:00"},
      {inf, "5124095576030:25:51.615", "5124095576030:25:51"},  // the largest count of milliseconds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(format_time_ms(c.seconds), c.with_ms);
    EXPECT_EQ(format_time(c.seconds), c.whole);
  }
}

}  // namespace
}  // namespace sonivera
