/*
 * Checks how the sidebar width and the last folder are kept as two small text files, by pointing
 * XDG_CONFIG_HOME at a temporary folder and comparing what is saved with what is read back.
 * Reading is the strict side: text that is missing, malformed or out of date gives nullopt. The
 * tests take no result from the save calls, so failures are judged by the files and by reading
 * again.
 */
#include "app/preferences.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "support/env_var.h"
#include "support/temp_dir.h"

namespace sonivera {
namespace {

using Path = std::filesystem::path;
using testing::EnvVar;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// A roaming folder of the test's own.
struct Roaming {
  TempDir dir;
  EnvVar config{"XDG_CONFIG_HOME", dir.path().c_str()};
  // Gives only the path; the folder itself is made by write() or by the code under test.
  Path folder() const { return dir / "verbolan"; }
  void write(const char* name, std::string_view text) const {
    std::filesystem::create_directories(folder());
    write_text(folder() / name, text);
  }
};

TEST(Preferences, LiveInVerbolanOfTheRoamingFolder) {
  Roaming roaming;
  EXPECT_EQ(sidebar_width_path(), roaming.folder() / "sidebar-width");
  EXPECT_EQ(last_folder_path(), roaming.folder() / "last-folder");
}

TEST(Preferences, SidebarWidthReadsOnlyAPositiveNumber) {
  struct Case {
    std::optional<std::string> file;  // none: no file
    std::optional<double> want;
  };
  // White space around the number and a single plus sign are accepted, and the rest must be a
  // decimal number to its last character. 1e999 is too large for a double and is refused like inf.
  const Case cases[] = {
      {"\t+301.25 \n", 301.25},
      {"222", 222.0},
      {"2.5e2", 250.0},
      {"\xC2\xA0 42\r\n\xE2\x80\x83", 42.0},  // Unicode white space around it
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"wide", std::nullopt},
      {"3 px", std::nullopt},
      {"inf", std::nullopt},
      {"+infinity", std::nullopt},
      {"nan", std::nullopt},
      {"1e999", std::nullopt},
      {"-3", std::nullopt},
      {"0", std::nullopt},
      {"+-3", std::nullopt},
      {"++3", std::nullopt},
      {"0x1f", std::nullopt},
      {"30\xFF", std::nullopt},  // not UTF-8
  };
  for (const auto& c : cases) {
    // A new folder for each case, so the one without a file cannot find the file of the case
    // before.
    Roaming roaming;
    if (c.file) roaming.write("sidebar-width", *c.file);
    EXPECT_EQ(read_sidebar_width(), c.want) << (c.file ? *c.file : "(no file)");
  }
}

TEST(Preferences, SidebarWidthIsWrittenRoundedHalfToEven) {
  struct Case {
    double width;
    const char* text;
  };
  // A half goes to the even neighbour: 250.5 down to 250 but 251.5 up to 252. Halves are exact in
  // binary, so these are true ties.
  const Case cases[] = {{250.5, "250"}, {251.5, "252"}, {250.7, "251"},
                        {222.0, "222"}, {312.5, "312"}, {299.49, "299"}};
  for (const auto& c : cases) {
    Roaming roaming;  // the folder is created on the first save
    save_sidebar_width(c.width);
    EXPECT_EQ(read_text(roaming.folder() / "sidebar-width"), c.text) << c.width;
    EXPECT_EQ(read_sidebar_width(), std::stod(c.text)) << c.width;
  }
}

TEST(Preferences, LastFolderReadsOnlyAnExistingFolder) {
  Roaming roaming;
  TempDir music;
  std::filesystem::create_directory(music / "Live 2024");
  save_last_folder(music / "Live 2024");
  EXPECT_EQ(read_text(roaming.folder() / "last-folder"), (music / "Live 2024").string());
  EXPECT_EQ(read_last_folder(), music / "Live 2024");

  roaming.write("last-folder", " " + (music / "Live 2024").string() + "\n");
  EXPECT_EQ(read_last_folder(), music / "Live 2024") << "white space around it is trimmed";

  write_text(music / "take.wav", "");
  save_last_folder(music / "take.wav");
  EXPECT_EQ(read_last_folder(), std::nullopt) << "a file is not a folder";

  save_last_folder(music / "Live 2024");
  // The folder existed when it was saved, so only a check made on reading can notice that it is
  // gone.
  std::filesystem::remove(music / "Live 2024");
  EXPECT_EQ(read_last_folder(), std::nullopt) << "a deleted folder";

  roaming.write("last-folder", "   \n");
  EXPECT_EQ(read_last_folder(), std::nullopt);
}

TEST(Preferences, LastFolderIsWrittenAsText) {
  Roaming roaming;
  // A lone E9 byte is not valid UTF-8 and is written as the three bytes of U+FFFD, so the text no
  // longer names the path that was saved.
  save_last_folder(std::string("/music/Caf\xE9"));
  EXPECT_EQ(read_text(roaming.folder() / "last-folder"), "/music/Caf\xEF\xBF\xBD");
}

TEST(Preferences, ReplaceTheFileWhole) {
  Roaming roaming;
  save_sidebar_width(1234.0);
  // The second text is shorter: writing over the first without cutting it off would leave 2504.
  save_sidebar_width(250.0);
  EXPECT_EQ(read_text(roaming.folder() / "sidebar-width"), "250");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(roaming.folder())) ++entries;
  EXPECT_EQ(entries, 1u) << "no temporary file is left";
}

TEST(Preferences, AFailedWriteIsIgnored) {
  TempDir dir;
  EnvVar config("XDG_CONFIG_HOME", dir.path().c_str());
  // A plain file under that name makes creating the folder impossible, whatever rights the test
  // runs with.
  write_text(dir / "verbolan", "a file where the folder should be");
  save_sidebar_width(300.0);
  save_last_folder(dir.path());
  EXPECT_EQ(read_sidebar_width(), std::nullopt);
  EXPECT_EQ(read_last_folder(), std::nullopt);
  EXPECT_EQ(read_text(dir / "verbolan"), "a file where the folder should be");
}

TEST(Preferences, WithoutARoamingFolderNothingIsReadOrWritten) {
  TempDir cwd;
  Path was = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());  // a relative fallback would land here
  {
    EnvVar config("XDG_CONFIG_HOME", nullptr);
    // Both must be unset, since HOME is the usual fallback for XDG_CONFIG_HOME.
    EnvVar home("HOME", nullptr);
    EXPECT_EQ(sidebar_width_path(), std::nullopt);
    EXPECT_EQ(last_folder_path(), std::nullopt);
    save_sidebar_width(300.0);
    save_last_folder(cwd.path());
    EXPECT_EQ(read_sidebar_width(), std::nullopt);
    EXPECT_EQ(read_last_folder(), std::nullopt);
  }
  // Done before cwd is destroyed, so the process does not stand in a folder that is being removed.
  std::filesystem::current_path(was);
  EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
}

}  // namespace
}  // namespace sonivera
