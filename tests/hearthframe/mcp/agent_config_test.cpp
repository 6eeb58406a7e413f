/*
 * Runs open_agent_config on real files in a temporary configuration home, with gio replaced by a
 * fake that records its arguments. The fixture prepares both before each test; a test then checks
 * the returned result, what gio was asked to open and the bytes left on disk. The failure cases
 * override environment variables in nested scopes, on top of the fixture's own.
 */
#include "hearthframe/mcp/agent_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/env_var.h"
#include "support/fake_program.h"
#include "support/temp_dir.h"

namespace hearthframe::mcp {
namespace {

namespace fs = std::filesystem;
using sonivera::testing::EnvVar;
using sonivera::testing::FakePrograms;
using sonivera::testing::read_text;
using sonivera::testing::TempDir;
using sonivera::testing::write_text;

// A roaming data folder of its own and a recording fake gio first in PATH.
class AgentConfig : public ::testing::Test {
 protected:
  AgentConfig() {
    fs::create_directories(dir_ / "config");
    fakes_.add("gio");
  }

  fs::path config_file() const { return dir_ / "config/Claude/claude_desktop_config.json"; }

  // The fake's arguments; empty when it did not run in time.
  std::vector<std::string> gio_arguments() const { return fakes_.next().args; }

  // Members are built in this order, and config_home_ takes its value from dir_, so dir_ has to
  // come first.
  TempDir dir_;
  FakePrograms fakes_;
  EnvVar config_home_{"XDG_CONFIG_HOME", (dir_ / "config").c_str()};
};

TEST_F(AgentConfig, AMissingFileIsCreatedWithAnEmptyServerListAndOpened) {
  auto opened = open_agent_config();
  ASSERT_TRUE(opened.ok()) << opened.error().text();
  EXPECT_EQ(gio_arguments(), (std::vector<std::string>{"open", config_file().string()}));
  EXPECT_EQ(read_text(config_file()), "{\n  \"mcpServers\": {}\n}\n");
  // 2 bytes for the opening line, 19 for the server list and 2 for the closing line. The single
  // directory entry checked below shows that no temporary file stays behind.
  EXPECT_EQ(fs::file_size(config_file()), 23u);
  EXPECT_EQ(std::distance(fs::directory_iterator(config_file().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(AgentConfig, AnExistingFileIsOnlyOpenedEvenWhenItIsNoJson) {
  fs::create_directories(config_file().parent_path());
  // The byte 0xff occurs in no UTF-8 text, so a decode and rewrite of the file would show in the
  // comparison.
  const std::string mine = "not json {\n\xff";
  write_text(config_file(), mine);
  auto opened = open_agent_config();
  ASSERT_TRUE(opened.ok()) << opened.error().text();
  EXPECT_EQ(gio_arguments(), (std::vector<std::string>{"open", config_file().string()}));
  EXPECT_EQ(read_text(config_file()), mine);
}

TEST_F(AgentConfig, FailuresNameWhatCouldNotBeDone) {
  {
    EnvVar no_config("XDG_CONFIG_HOME", nullptr);
    EnvVar no_home("HOME", nullptr);
    EXPECT_EQ(agent_config_path(), std::nullopt);
    auto opened = open_agent_config();
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().text(), "Couldn't find your home folder.");
  }
  {
    // A regular file stands where a directory is needed, which gives ENOTDIR.
    write_text(dir_ / "plain", "");
    EnvVar config_home("XDG_CONFIG_HOME", (dir_ / "plain").c_str());
    auto opened = open_agent_config();
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().text(), "Couldn't make " + (dir_ / "plain/Claude").string() + ": Not a directory (os error 20)");
  }
  {
    // The message names the file that was to be opened, not the program that could not be found.
    EnvVar path("PATH", (dir_ / "config").c_str());  // no gio there
    auto opened = open_agent_config();
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().text(),
              "Couldn't open " + config_file().string() + ": No such file or directory (os error 2)");
  }
}

}  // namespace
}  // namespace hearthframe::mcp
