/*
 * Checks how a notice is read from JSON, chosen for one application and remembered once dismissed.
 * Reading and choosing are tested from tables, with no file involved. The dismissal tests work on
 * a real file in a temporary data folder, so what dismiss_notice writes and what
 * load_dismissed_notices returns meet in that file. The last test makes a write fail partway in a
 * child process and then checks from the parent what is left on disk.
 */
#include "hearthframe/notice/notice.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "support/env_var.h"
#include "support/temp_dir.h"

namespace hearthframe {
namespace {

namespace fs = std::filesystem;
using sonivera::testing::EnvVar;
using sonivera::testing::read_text;
using sonivera::testing::TempDir;
using sonivera::testing::write_text;
using Texts = std::vector<std::string>;

TEST(ReadNotice, TakesTheKnownKeysAndRefusesEverythingElse) {
  struct Case {
    const char* name;
    const char* body;
    // No value means the body is refused as a whole, which is not the same as a notice whose
    // optional keys are empty.
    std::optional<Notice> notice;
  };
  const Notice plain{"n1", "Hello", std::nullopt, std::nullopt, std::nullopt};
  // The JSON for this one lists its keys in the reverse of the field order, so a reader that went
  // by position would fail.
  const Notice full{"n2", "Try {app}", "Read more", "https://a.example/", Texts{"sonivera", "brightrove"}};
  // An empty apps list must stay apart from a missing or null one. choose_notice treats them in
  // opposite ways: nullopt suits every application, an empty list suits none.
  const Case cases[] = {
      {"id and text", R"({"id":"n1","text":"Hello"})", plain},
      {"every key", R"({"apps":["sonivera","brightrove"],"url":"https://a.example/","link_text":"Read more",)"
                    R"("text":"Try {app}","id":"n2"})",
       full},
      {"nulls are none", R"({"id":"n1","text":"Hello","link_text":null,"url":null,"apps":null})", plain},
      {"a further key", R"({"id":"n1","priority":3,"text":"Hello","extra":{"a":[1]}})", plain},
      {"an empty apps list", R"({"id":"n1","text":"Hello","apps":[]})",
       Notice{"n1", "Hello", std::nullopt, std::nullopt, Texts{}}},
      {"no text", R"({"id":"n1"})", std::nullopt},
      {"no id", R"({"text":"Hello"})", std::nullopt},
      {"a number for the id", R"({"id":1,"text":"Hello"})", std::nullopt},
      {"a number for the link", R"({"id":"n1","text":"Hello","url":5})", std::nullopt},
      {"an app that is no text", R"({"id":"n1","text":"Hello","apps":["a",2]})", std::nullopt},
      {"apps as a text", R"({"id":"n1","text":"Hello","apps":"sonivera"})", std::nullopt},
      {"a key twice", R"({"id":"n1","text":"Hello","text":"Bye"})", std::nullopt},
      {"an array of the values", R"(["n1","Hello"])", std::nullopt},
      {"trailing bytes", R"({"id":"n1","text":"Hello"} x)", std::nullopt},
      {"not JSON", "<html>", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_notice(c.body), c.notice) << c.name;
}

TEST(ChooseNotice, KeepsNoticesForThisApplicationThatWereNotDismissed) {
  // The id is n1 in each row, so only an exact n1 in the dismissed list may hide the notice; n11
  // and N1 may not.
  const auto notice = [](std::optional<Texts> apps, std::string text = "Hi") {
    return Notice{"n1", std::move(text), std::nullopt, "https://a.example/", std::move(apps)};
  };
  struct Case {
    const char* name;
    Notice notice;
    Texts dismissed;
    std::optional<std::string> text;  // of the notice shown; none: nothing shown
  };
  // The placeholder is matched as the whole text {app}. In "{app {app}}" the first brace opens no
  // match, the inner {app} becomes Sonivera and the last brace stays, which gives "{app
  // Sonivera}".
  const Case cases[] = {
      {"every application", notice(std::nullopt), {}, "Hi"},
      {"listed with others", notice(Texts{"brightrove", "sonivera"}), {}, "Hi"},
      {"only other applications", notice(Texts{"brightrove"}), {}, std::nullopt},
      {"an id compared exactly", notice(Texts{"Sonivera"}), {}, std::nullopt},
      {"an empty list", notice(Texts{}), {}, std::nullopt},
      {"dismissed", notice(std::nullopt), {"n0", "n1"}, std::nullopt},
      {"another one dismissed", notice(std::nullopt), {"n11", "N1"}, "Hi"},
      {"the name twice", notice(std::nullopt, "{app} 2 is out. Get {app}!"), {}, "Sonivera 2 is out. Get Sonivera!"},
      {"a placeholder left open", notice(std::nullopt, "{app {app}}"), {}, "{app Sonivera}"},
  };
  for (const Case& c : cases) {
    const auto chosen = choose_notice(c.notice, "sonivera", "Sonivera", c.dismissed);
    // Stops the test on a mismatch, because *c.text below may only be read when a text is
    // expected.
    ASSERT_EQ(chosen.has_value(), c.text.has_value()) << c.name;
    if (!chosen) continue;
    EXPECT_EQ(chosen->text, *c.text) << c.name;
    EXPECT_EQ(chosen->url, c.notice.url) << c.name << ": the other keys stay";
    EXPECT_EQ(chosen->apps, c.notice.apps) << c.name;
  }
}

// Members are built in the order they are declared: data has to come first, since the variable and
// the file path are both made from it.
struct DismissedNotices : ::testing::Test {
  TempDir data;
  EnvVar local{"XDG_DATA_HOME", data.path().c_str()};
  // Only a path. A test that writes this file by hand must create its folder first, while
  // dismiss_notice creates it itself.
  fs::path file = data / "quillfen" / "dismissed-notices.json";
};

TEST_F(DismissedNotices, LieInTheMakersFolderOfTheLocalDataFolder) {
  EXPECT_EQ(dismissed_notices_path(), file);
  EnvVar no_data("XDG_DATA_HOME", nullptr);
  // HOME has to go as well, or it would still lead to a local data folder.
  EnvVar no_home("HOME", nullptr);
  EXPECT_EQ(dismissed_notices_path(), std::nullopt);
  // With no path to write to, the dismissal is dropped quietly and the load after it finds an
  // empty list.
  dismiss_notice("n1");
  EXPECT_EQ(load_dismissed_notices(), Texts{});
}

TEST_F(DismissedNotices, AreKeptOnceEachInTheOrderDismissed) {
  dismiss_notice("n2");
  dismiss_notice("n1");
  // Dismissing n2 again neither adds it a second time nor moves it behind n1.
  dismiss_notice("n2");
  EXPECT_EQ(read_text(file), R"(["n2","n1"])");
  EXPECT_EQ(load_dismissed_notices(), (Texts{"n2", "n1"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1)
      << "no temporary file is left";
}

TEST_F(DismissedNotices, AFileThatDoesNotReadCountsAsEmptyAndTheNextDismissalReplacesIt) {
  fs::create_directories(file.parent_path());
  // One bad element discards the list: in ["n1",2] the valid n1 is lost too.
  for (const char* text : {"", "[\"n1\",", "{\"n1\":true}", "[\"n1\",2]", "\"n1\""}) {
    write_text(file, text);
    EXPECT_EQ(load_dismissed_notices(), Texts{}) << text;
  }
  dismiss_notice("n3");
  EXPECT_EQ(read_text(file), R"(["n3"])");
}

// A write that stops halfway (a full disk, a size limit, a crash) must
// leave the earlier list whole: half a list would read as none and bring
// every dismissed notice back.
TEST_F(DismissedNotices, AWriteThatStopsHalfwayLeavesTheEarlierListWhole) {
  // The 100 ids run from notice-1000 to notice-1099. As JSON they take 100 * 13 bytes with their
  // quotes, 99 commas and 2 brackets, 1401 bytes in all, which is already more than the limit the
  // child sets below.
  Texts ids;
  std::string before = "[";
  for (int i = 0; i < 100; ++i) {
    ids.push_back("notice-" + std::to_string(1000 + i));
    before += (i ? ",\"" : "\"") + ids.back() + "\"";
  }
  before += "]";
  fs::create_directories(file.parent_path());
  write_text(file, before);
  ASSERT_EQ(load_dismissed_notices(), ids);

  // The limit goes into a child because an ordinary process cannot raise a hard limit again, so it
  // would also hit the tests that run later. The child leaves through _exit and so runs neither
  // those tests nor the fixture's destructors.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
    const rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The list with this id added would take 1414 bytes, so it cannot be written whole under a
    // limit of 1000.
    dismiss_notice("notice-new");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A normal exit shows that the failed write neither crashed the child nor ended it by a signal.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_text(file), before);
  EXPECT_EQ(load_dismissed_notices(), ids);
  size_t entries = 0;
  // Counts whatever is not the list itself, so the test need not know how the temporary file is
  // named.
  for (const auto& entry : fs::directory_iterator(file.parent_path())) entries += entry.path() != file;
  EXPECT_EQ(entries, 0u) << "the temporary file went too";
}

}  // namespace
}  // namespace hearthframe
