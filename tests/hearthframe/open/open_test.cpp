/*
 * Checks how links, files and sibling programs are handed to the desktop, and what message comes
 * back when that fails. The link check and the contact address are tested from tables. The other
 * tests share a fixture in which fake programs record how they were started, and they compare the
 * next recorded start with the one expected. Because starts are read one at a time, an unwanted
 * one would turn up in place of a later one. A private session bus with a fake file manager is
 * added where the route through the bus matters.
 */
#include "hearthframe/open/open.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hearthframe/http/http.h"
#include "hearthframe/http/maker_site.h"
#include "support/env_var.h"
#include "support/fake_program.h"
#include "support/own_process.h"
#include "support/session_bus.h"
#include "support/temp_dir.h"

namespace hearthframe {
namespace {

namespace fs = std::filesystem;
using sonivera::testing::EnvVar;
using sonivera::testing::FakeFileManager;
using sonivera::testing::FakePrograms;
using sonivera::testing::in_own_process;
using sonivera::testing::PrivateSessionBus;
using sonivera::testing::StartedProgram;
using sonivera::testing::TempDir;
using sonivera::testing::write_text;

using Args = std::vector<std::string>;

TEST(SafeLink, OnlyAWebAddressWithNothingAShellOrHandlerCouldReadIntoIt) {
  struct Case {
    // A std::string, so that a row can hold a NUL. The length 20 in that row counts the 18
    // characters up to the last slash, the NUL and the x; without it the text would end at the NUL
    // and look like a good link.
    std::string link;
    bool safe;
  };
  const Case cases[] = {
      {" https://a.example/x ", true},
      {"\t\u00a0https://a.example/x\n", true},
      {"HTTP://A", true},
      {"HtTpS://a.example", true},
      {"https://", true},
      {"http://a.example/%20x?a=1&b=2", true},
      {"https://a.example/a\\b{c}", true},
      {"https://ä.example/ü", true},
      {"", false},
      {"   ", false},
      {"ftp://a", false},
      {"file:///etc/passwd", false},
      {"javascript:x", false},
      {"https:/a.example", false},
      {"xhttps://a.example", false},
      {"https://a.example/a b", false},
      {"https://a.example/a\tb", false},
      {"https://a.example/a\u00a0b", false},
      {"https://a.example/a\u3000b", false},
      {"https://a.example/a\u0085b", false},
      {"https://a.example/a\"b", false},
      {"https://a.example/a'b", false},
      {"https://a.example/a`b", false},
      {"https://a.example/a|b", false},
      {"https://a.example/a^b", false},
      {"https://a.example/a<b", false},
      {"https://a.example/a>b", false},
      {std::string("https://a.example/\0x", 20), false},
      {"https://a.example/\xff", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_safe_link(c.link), c.safe) << c.link;
}

// A data folder of the test's own, a system folder of applications in the
// test's folder, a recording fake xdg-open first on PATH, and no session bus.
class Open : public ::testing::Test {
 protected:
  Open() {
    fakes_.add("xdg-open");
    fs::create_directories(dir_ / "files");
    set_system_apps_folder(dir_ / "opt");
  }
  // The folder set by the constructor outlives the fixture, so it is put back for the tests that
  // follow.
  ~Open() override { set_system_apps_folder("/opt"); }

  fs::path xdg_open() const { return fakes_.bin() / "xdg-open"; }
  // Joins without encoding anything, so a caller writes %20 itself where a space is expected.
  std::string uri(const fs::path& path) const { return "file://" + path.string(); }

  // Declared before the two variables, whose values are built from its path.
  TempDir dir_;
  FakePrograms fakes_;
  EnvVar data_home_{"XDG_DATA_HOME", (dir_ / "data").c_str()};
  // Points at a socket that does not exist, which keeps a test from reaching the file manager of
  // the desktop it runs on.
  EnvVar no_bus_{"DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_ / "no-bus").string()).c_str()};
};

TEST_F(Open, ASafeLinkOpensTrimmedWithTheSystemsHandler) {
  // The refused links go first on purpose: had one of them started xdg-open, next() below would
  // return that start and not the one for the good link.
  EXPECT_FALSE(open_link("javascript:x"));
  EXPECT_FALSE(open_link("https://a.example/a b"));
  EXPECT_TRUE(open_link(" https://a.example/x "));
  const StartedProgram started = fakes_.next();
  EXPECT_EQ(started.program, xdg_open().string());
  EXPECT_EQ(started.args, Args{"https://a.example/x"}) << "the refused links started nothing";
}

TEST_F(Open, AFileOrFolderOpensAsAFileUriSoItsNameIsNeverAnOption) {
  const fs::path file = dir_ / "files/my takes/-n.wav";
  fs::create_directories(file.parent_path());
  write_text(file, "");
  ASSERT_TRUE(open_in_explorer(file));
  EXPECT_EQ(fakes_.next().args, Args{uri(dir_ / "files/my%20takes/-n.wav")});
  ASSERT_TRUE(open_in_explorer(file.parent_path()));
  EXPECT_EQ(fakes_.next().args, Args{uri(dir_ / "files/my%20takes")});
}

TEST_F(Open, TheFileManagerOnTheBusShowsTheFileElseXdgOpenShowsItsFolder) {
  const fs::path file = dir_ / "files/take one.wav";
  write_text(file, "");
  const std::string file_uri = uri(dir_ / "files/take%20one.wav");
  {
    // The block bounds the life of the bus and its file manager, so the cases after it run without
    // them.
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().empty());
    FakeFileManager manager(bus.address());
    ASSERT_TRUE(manager.serving());
    ASSERT_TRUE(show_in_explorer(file));
    EXPECT_EQ(manager.shown(), Args{file_uri});
  }
  {
    PrivateSessionBus bus_without_a_file_manager;
    ASSERT_FALSE(bus_without_a_file_manager.address().empty());
    ASSERT_TRUE(show_in_explorer(file));
    // The fallback gets the folder and not the file, because xdg-open on the file would open it in
    // an application. This address ends in a slash, unlike the one open_in_explorer passes for a
    // folder.
    EXPECT_EQ(fakes_.next().args, Args{uri(dir_ / "files/")});
  }
  ASSERT_TRUE(show_in_explorer(file));  // no bus at all
  EXPECT_EQ(fakes_.next().args, Args{uri(dir_ / "files/")});
}

TEST_F(Open, APathThatIsGoneOrHoldsNulIsNeverHandedOn) {
  const fs::path deleted = dir_ / "files/deleted.wav";
  write_text(deleted, "");
  fs::remove(deleted);
  // Has to exist, so that the path with a NUL would reach a real file if it were cut there. The
  // length 5 below counts the NUL and ".mp4".
  write_text(dir_ / "files/take.wav", "");
  // The system would read it as the existing take.wav.
  const fs::path with_nul = (dir_ / "files/take.wav").string() + std::string("\0.mp4", 5);
  // With a working file manager present both routes are open, so the refusal must come from the
  // check of the path and not from a lack of handlers.
  PrivateSessionBus bus;
  FakeFileManager manager(bus.address());
  for (const fs::path& path : {deleted, with_nul}) {
    // The message keeps the path whole, including the NUL and what follows it.
    const std::string gone = path.string() + " isn't there any more.";
    auto shown = show_in_explorer(path);
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().text(), gone);
    auto opened = open_in_explorer(path);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), gone);
  }
  EXPECT_TRUE(manager.shown().empty());
  // The fake xdg-open was not started either: the next thing it records is this.
  ASSERT_TRUE(open_link("https://a.example/after"));
  EXPECT_EQ(fakes_.next().args, Args{"https://a.example/after"});
}

TEST_F(Open, WhenNothingCanStartTheMessageSaysWhy) {
  const fs::path file = dir_ / "files/take.wav";
  write_text(file, "");
  // The only folder on PATH now holds just take.wav, so the search for xdg-open ends in error 2.
  EnvVar path("PATH", (dir_ / "files").c_str());  // no xdg-open there
  auto shown = show_in_explorer(file);
  ASSERT_FALSE(shown);
  // The message names the file asked for, although the fallback was to open its folder.
  EXPECT_EQ(shown.error().text(), "Couldn't show " + file.string() + ": No such file or directory (os error 2)");
  auto opened = open_in_explorer(file);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text(), "Couldn't open " + file.string() + ": No such file or directory (os error 2)");
}

TEST_F(Open, ASiblingAppStartsFromTheUsersPlaceFirstThenTheSystems) {
  // The folder carries the display name and the program in it the id: Brightrove/brightrove.
  const fs::path user = dir_ / "data/Programs/Brightrove/brightrove";
  const fs::path system = dir_ / "opt/Brightrove/brightrove";

  // Only the system's copy exists at first, so the search must go on after finding nothing in the
  // user's place.
  fakes_.add_at(system);
  ASSERT_TRUE(open_sibling_app("brightrove"));
  StartedProgram started = fakes_.next();
  EXPECT_EQ(started.program, system.string());
  EXPECT_EQ(started.args, Args{});

  fs::create_directories(user);  // a folder named like the program does not count
  ASSERT_TRUE(open_sibling_app("brightrove"));
  EXPECT_EQ(fakes_.next().program, system.string());

  // The folder must go before a program can take its path. After that both copies exist and the
  // user's one has to win.
  fs::remove(user);
  fakes_.add_at(user);
  ASSERT_TRUE(open_sibling_app("brightrove"));
  EXPECT_EQ(fakes_.next().program, user.string());

  // Without a local data folder only the system's place is looked at.
  EnvVar no_data("XDG_DATA_HOME", nullptr);
  // The user's copy is still on disk, so starting the system's one proves that its place was not
  // looked at.
  EnvVar no_home("HOME", nullptr);
  ASSERT_TRUE(open_sibling_app("brightrove"));
  EXPECT_EQ(fakes_.next().program, system.string());
}

TEST_F(Open, AnIdOutsideTheTableIsLookedForUnderItsOwnName) {
  // With no display name known for quill, the id serves as both folder and program name.
  fakes_.add_at(dir_ / "opt/quill/quill");
  ASSERT_TRUE(open_sibling_app("quill"));
  EXPECT_EQ(fakes_.next().program, (dir_ / "opt/quill/quill").string());
}

TEST_F(Open, ASiblingAppThatIsNotThereOrIsNoPlainNameIsNotInstalled) {
  const std::string site = maker_site();
  // Present on the disk, but such ids are looked for nowhere.
  fakes_.add_at(dir_ / "opt/a:b/a:b");
  // One program lies in the system's place and the other in the user's, so neither lookup may
  // accept such an id.
  fakes_.add_at(dir_ / "data/Programs/a\\b/a\\b");
  struct Case {
    std::string id;
    std::string message;
  };
  // An id in the table is shown by its display name, any other as it stands, and the address takes
  // the id unchanged. For ".." the full stop of the sentence follows directly, which is why that
  // message ends in three dots.
  const Case cases[] = {
      {"brightrove", "Brightrove isn't installed: get it at " + site + "/en/apps/brightrove."},
      {"hollowmere", "Hollowmere isn't installed: get it at " + site + "/en/apps/hollowmere."},
      {"a:b", "a:b isn't installed: get it at " + site + "/en/apps/a:b."},
      {"a\\b", "a\\b isn't installed: get it at " + site + "/en/apps/a\\b."},
      {"..", ".. isn't installed: get it at " + site + "/en/apps/..."},
      {"", " isn't installed: get it at " + site + "/en/apps/."},
  };
  for (const auto& c : cases) {
    auto started = open_sibling_app(c.id);
    ASSERT_FALSE(started) << c.id;
    EXPECT_EQ(started.error().text(), c.message);
  }
}

TEST_F(Open, ASiblingProgramThatCannotStartSaysSo) {
  const fs::path program = dir_ / "opt/Hollowmere/hollowmere";
  fs::create_directories(program.parent_path());
  write_text(program, "not a program");
  // Without execute permission the program is found but cannot start. It therefore counts as
  // installed, and the message carries the system's error 13 and no advice to get the application.
  fs::permissions(program, fs::perms::owner_read | fs::perms::owner_write);
  auto started = open_sibling_app("hollowmere");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text(), "Couldn't open Hollowmere: Permission denied (os error 13)");
}

TEST(ContactUrl, NamesTheApplicationAndVersionWhenTheIdentityIsSet) {
  struct Case {
    std::optional<AppIdentity> identity;
    std::string ending;
  };
  // Each space in the name becomes a %20 of its own, so two in a row give %20%20.
  const Case cases[] = {
      {std::nullopt, "/en/contact?service=tools"},
      {AppIdentity{"my", "My App", "1.0", "my", nullptr}, "/en/contact?service=tools&app=My%20App&v=1.0"},
      {AppIdentity{"qa", "Q&A  Tools", "2.0-beta+1", "qa", nullptr},
       "/en/contact?service=tools&app=Q&A%20%20Tools&v=2.0-beta+1"},
  };
  for (const auto& c : cases) {
    // The identity is set once per process.
    in_own_process([&c] {
      // Skipped for the first row, where contact_url must leave out the app and v parts.
      if (c.identity) set_app_identity(*c.identity);
      EXPECT_EQ(contact_url(), maker_site() + c.ending);
    });
  }
}

}  // namespace
}  // namespace hearthframe
