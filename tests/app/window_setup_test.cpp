/*
 * Checks the window's title and configuration as plain values, without opening a window. The data
 * folder depends on the environment, so those tests set the variables before they ask for the
 * configuration.
 */
#include "app/window_setup.h"

#include <gtest/gtest.h>

#include "support/env_var.h"
#include "support/temp_dir.h"

namespace sonivera {
namespace {

using testing::EnvVar;
using testing::TempDir;

// No name and an empty name differ: the first gives the bare title, the second keeps the dash and
// its trailing space.
TEST(WindowTitle, NamesTheFileUnchangedAfterAnEmDash) {
  struct Case {
    std::optional<std::string> name;
    const char* title;
  };
  const Case cases[] = {
      {std::nullopt, "Sonivera 0.1.67"},
      {"take.wav", "Sonivera 0.1.67 \u2014 take.wav"},
      {"Ünïcode — live set, part two of three (final mix).mp3",
       "Sonivera 0.1.67 \u2014 Ünïcode — live set, part two of three (final mix).mp3"},
      {"", "Sonivera 0.1.67 \u2014 "},
  };
  for (const Case& c : cases) EXPECT_EQ(window_title(c.name), c.title);
}

TEST(WindowConfig, HasTheWindowsSizeColourIconAndDataFolder) {
  TempDir data;
  EnvVar local("XDG_DATA_HOME", data.path().c_str());
  const platform::WindowConfig config = window_config();
  EXPECT_EQ(config.title, "Sonivera 0.1.67");
  EXPECT_EQ(config.width, 1280);
  EXPECT_EQ(config.height, 820);
  EXPECT_EQ(config.background.r, 24);
  EXPECT_EQ(config.background.g, 24);
  EXPECT_EQ(config.background.b, 27);
  ASSERT_TRUE(config.icon);
  EXPECT_EQ(config.icon->width, 64);
  EXPECT_EQ(config.data_folder, data / "Verbolan");
  EXPECT_FALSE(std::filesystem::exists(config.data_folder)) << "the window makes it, not the configuration";
}

TEST(WindowConfig, WithoutALocalDataFolderUsesVerbolanHere) {
  EnvVar local("XDG_DATA_HOME", nullptr);
  // HOME has to go as well, because the default data folder lies under it. With neither set, the
  // path is relative to the current folder.
  EnvVar home("HOME", nullptr);
  EXPECT_EQ(window_config().data_folder, std::filesystem::path("Verbolan"));
}

}  // namespace
}  // namespace sonivera
