#include "app/tools.h"

#include <gtest/gtest.h>

#include "support/env_var.h"

namespace sonivera {
namespace {

using testing::EnvVar;

TEST(Tools, FolderIsInTheLocalDataFolderElseHere) {
  struct Case {
    const char* data;
    const char* home;
    const char* want;
  };
  const Case cases[] = {
      {"/data", "/home/u", "/data/Verbolan/tools"},
      {nullptr, "/home/u", "/home/u/.local/share/Verbolan/tools"},
      {nullptr, nullptr, "./Verbolan/tools"},
  };
  for (const auto& c : cases) {
    EnvVar data("XDG_DATA_HOME", c.data);
    EnvVar home("HOME", c.home);
    EXPECT_EQ(tools_dir(), std::filesystem::path(c.want)) << c.want;
  }
}

}  // namespace
}  // namespace sonivera
