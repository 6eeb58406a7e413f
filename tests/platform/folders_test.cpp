/*
 * Checks how the platform folders follow from the XDG variables and HOME. Each row is put into the
 * environment and the folders are asked for again within one process, so an answer kept from an
 * earlier call would fail a later row. A relative or empty XDG value counts as unset.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/folders/folders.h"
#include "support/env_var.h"

namespace {

using sonivera::testing::EnvVar;

// With no home either, the answer is the bare relative name `Verbolan`, not an absent value.
TEST(WebDataFolder, FollowsTheDataHomeThenTheHomeFolder) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* want;
  };
  const Case cases[] = {
      {"/data/user", "/home/u", "/data/user/Verbolan"},
      {nullptr, "/home/u", "/home/u/.local/share/Verbolan"},
      {"relative/path", "/home/u", "/home/u/.local/share/Verbolan"},  // only absolute data homes count
      {"", "/home/u", "/home/u/.local/share/Verbolan"},
      {nullptr, nullptr, "Verbolan"},
  };
  for (const auto& c : cases) {
    EnvVar xdg("XDG_DATA_HOME", c.xdg);
    EnvVar home("HOME", c.home);
    EXPECT_EQ(platform::web_data_folder(), std::filesystem::path(c.want)) << (c.xdg ? c.xdg : "(unset)");
  }
}

// Here a missing or relative HOME gives nullopt; `home/u` is not turned into a path below the
// current folder.
TEST(Folders, RoamingAndLocalFollowTheirVariableThenTheHomeFolder) {
  struct Case {
    const char* xdg_config;
    const char* xdg_data;
    const char* home;
    std::optional<std::filesystem::path> roaming, local;
  };
  const Case cases[] = {
      {"/cfg", "/data", "/home/u", "/cfg", "/data"},
      {nullptr, nullptr, "/home/u", "/home/u/.config", "/home/u/.local/share"},
      {"cfg", "", "/home/u", "/home/u/.config", "/home/u/.local/share"},
      {nullptr, nullptr, "home/u", std::nullopt, std::nullopt},
      {nullptr, nullptr, nullptr, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EnvVar config("XDG_CONFIG_HOME", c.xdg_config);
    EnvVar data("XDG_DATA_HOME", c.xdg_data);
    EnvVar home("HOME", c.home);
    EXPECT_EQ(platform::roaming_data_folder(), c.roaming) << (c.home ? c.home : "(no home)");
    EXPECT_EQ(platform::local_data_folder(), c.local) << (c.home ? c.home : "(no home)");
  }
}

}  // namespace
