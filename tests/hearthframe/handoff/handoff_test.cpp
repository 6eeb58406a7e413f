/*
 * Exercises write_handoff and take_handoff against a real folder: one program leaves a JSON
 * request in a file named after the receiver and the action, and the receiver takes it once. A
 * request goes from handoff_path, which refuses names that aren't plain, through a stamped file
 * renamed into place, to a take that reads it, judges its form and age, and deletes it. The
 * fixture points XDG_CONFIG_HOME at a temporary folder and fixes the clock, so stamps and ages are
 * exact.
 */
#include "hearthframe/handoff/handoff.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/env_var.h"
#include "support/library_env.h"
#include "support/temp_dir.h"

namespace hearthframe {
namespace {

namespace fs = std::filesystem;
namespace json = sonivera::json;
using sonivera::testing::EnvVar;
using sonivera::testing::FixedWallClock;
using sonivera::testing::kTestNow;
using sonivera::testing::read_text;
using sonivera::testing::TempDir;
using sonivera::testing::write_text;

// A roaming data folder of the test's own and a clock that stands still.
class Handoff : public ::testing::Test {
 protected:
  fs::path config() const { return dir_ / "config"; }
  fs::path folder() const { return config() / "quillfen/handoff"; }
  fs::path file() const { return folder() / "sonivera-open.json"; }

  // Writes raw text without write_handoff, so a test can leave a request that is malformed or
  // badly stamped.
  void put_request(std::string_view text) const {
    fs::create_directories(folder());
    write_text(file(), text);
  }

  size_t entries(const fs::path& in) const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(in), fs::directory_iterator()));
  }

  // dir_ must stay first: config_home_ takes its path when it is constructed, and destruction in
  // reverse order lets the folder outlive the variable that points to it.
  TempDir dir_;
  EnvVar config_home_{"XDG_CONFIG_HOME", (dir_ / "config").c_str()};
  FixedWallClock clock_{kTestNow};
};

TEST_F(Handoff, TheRequestIsPrettyJsonInKeyOrderWithoutAFinalNewline) {
  auto written = write_handoff("hollowmere", "open", "sonivera", json::Object{{"open", "C:\\Takes\\one.mp4"}});
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(*written, folder() / "hollowmere-open.json");
  // The payload held only "open"; "at" and "from" are added, the keys are sorted, and JSON
  // escaping doubles each backslash of the path.
  EXPECT_EQ(read_text(*written), "{\n  \"at\": 1793869200,\n  \"from\": \"sonivera\",\n  \"open\": \"C:\\\\Takes\\\\one.mp4\"\n}");
  EXPECT_EQ(entries(folder()), 1u) << "the temporary file was renamed into place";
}

TEST_F(Handoff, ThePayloadsOwnStampsAreReplacedAndALaterRequestReplacesAnEarlierOne) {
  ASSERT_TRUE(write_handoff("sonivera", "open", "brightrove", json::Object{{"open", "/first.wav"}}));
  json::Object payload{{"from", "someone else"}, {"at", 5}, {"open", "/second.wav"}, {"zz", json::Array{1, "2"}}};
  ASSERT_TRUE(write_handoff("sonivera", "open", "brightrove", payload));
  auto taken = take_handoff("sonivera", "open");
  ASSERT_TRUE(taken);
  // Had the payload's own "at" of 5 been kept, the request would be far over an hour old and not
  // be returned.
  EXPECT_EQ(*taken, json::Value(json::Object{{"at", kTestNow}, {"from", "brightrove"}, {"open", "/second.wav"},
                                             {"zz", json::Array{1, "2"}}}));
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(take_handoff("sonivera", "open"), std::nullopt) << "a request is taken once";
}

TEST_F(Handoff, ARequestIsFreshForAnHourAndGoneOnceLookedAt) {
  struct Case {
    const char* name;
    int64_t written_at;
    int64_t taken_at;
    bool returned;
  };
  // The age is the taking time less the stamp, and up to 3600 seconds inclusive is fresh. A stamp
  // ahead of the clock is fresh too, where an unsigned difference would wrap to a huge age. Times
  // before 1970 count as 0, so the request written at -20 lasts until 3600 and not 3580.
  const Case cases[] = {
      {"3599 s old", kTestNow, kTestNow + 3599, true},
      {"exactly an hour old", kTestNow, kTestNow + 3600, true},
      {"3601 s old", kTestNow, kTestNow + 3601, false},
      {"3700 s old", kTestNow, kTestNow + 3700, false},
      {"stamped in the future", kTestNow, kTestNow - 86400, true},
      {"taken while the clock stands before 1970", kTestNow, -1, true},
      // Written before 1970: stamped 0.
      {"stamped 0, an hour later", -20, 3600, true},
      {"stamped 0, later than an hour", -20, 3601, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock_.set(c.written_at);
    ASSERT_TRUE(write_handoff("sonivera", "open", "brightrove", json::Object{{"open", "/take.wav"}}));
    clock_.set(c.taken_at);
    auto taken = take_handoff("sonivera", "open");
    EXPECT_EQ(taken.has_value(), c.returned);
    if (taken) {
      EXPECT_EQ(*taken->find("open"), json::Value("/take.wav"));
    }
    EXPECT_FALSE(fs::exists(file()));
  }
}

TEST_F(Handoff, OnlyAWholeJsonValueWithAnUnsignedAtIsTakenButEveryReadableFileIsDeleted) {
  const std::string at = "\"at\":" + std::to_string(kTestNow);
  const auto nested = [&](size_t arrays) {
    return "{" + at + ",\"x\":" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
  };
  struct Case {
    std::string text;
    bool returned;
  };
  // The texts that are returned carry kTestNow, because the age limit applies here as well. White
  // space around the value is allowed, other text after it isn't, and 18446744073709551616 is
  // 2^64, one more than 64 unsigned bits hold.
  const Case cases[] = {
      {"{" + at + "}", true},
      {" \r\n\t{" + at + "} \r\n\t", true},
      {nested(127), true},  // 128 levels with the object
      {nested(128), false},
      {"{\"at\":1.5}", false},
      {"{\"at\":1e3}", false},
      {"{\"at\":-1}", false},
      {"{\"at\":-0}", false},
      {"{\"at\":\"5\"}", false},
      {"{\"at\":18446744073709551616}", false},
      {"{\"at\":null}", false},
      {"{\"open\":\"/take.wav\"}", false},
      {"[" + std::to_string(kTestNow) + "]", false},
      {"{" + at + "} x", false},
      {"{" + at + ",", false},
      {"", false},
      {"no json at all", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    put_request(c.text);
    EXPECT_EQ(take_handoff("sonivera", "open").has_value(), c.returned);
    EXPECT_FALSE(fs::exists(file()));
  }
}

TEST_F(Handoff, AFileThatIsNotUtf8StaysWhereItIs) {
  // The byte 0xFF occurs nowhere in UTF-8. The stamp is fresh and the JSON otherwise whole, so
  // that byte alone decides the result; unlike broken JSON, such a file isn't deleted.
  const std::string text = "{\"at\":" + std::to_string(kTestNow) + ",\"open\":\"/take\xff.wav\"}";
  put_request(text);
  EXPECT_EQ(take_handoff("sonivera", "open"), std::nullopt);
  EXPECT_EQ(read_text(file()), text);
}

TEST_F(Handoff, TakingWithoutARequestFindsNothingAndCreatesNothing) {
  EXPECT_EQ(take_handoff("sonivera", "open"), std::nullopt);
  EXPECT_FALSE(fs::exists(config()));
}

TEST_F(Handoff, OnlyPlainNamesMakeAPath) {
  EXPECT_EQ(handoff_path("brightrove", "open"), folder() / "brightrove-open.json");
  // The length is given because a constructor reading up to the NUL would keep only "a", a plain
  // name.
  const std::string with_nul("a\0b", 3);
  for (std::string_view name : {std::string_view(""), std::string_view("."), std::string_view(".."),
                                std::string_view("a/b"), std::string_view("a\\b"), std::string_view("C:"),
                                std::string_view("x:y"), std::string_view(with_nul)}) {
    SCOPED_TRACE(std::string(name));
    EXPECT_FALSE(is_plain_name(name));
    EXPECT_EQ(handoff_path(name, "open"), std::nullopt);
    EXPECT_EQ(handoff_path("brightrove", name), std::nullopt);
    auto written = write_handoff(name, "open", "sonivera", json::Object{{"open", "/take.wav"}});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(), "This computer has no settings folder to hand it over through");
    EXPECT_EQ(take_handoff(name, "open"), std::nullopt);
  }
  EXPECT_FALSE(fs::exists(config())) << "nothing was created";
  // A dot within a name is fine; "." and ".." are refused as whole names.
  EXPECT_TRUE(is_plain_name("brightrove.beta"));
}

TEST_F(Handoff, WithoutARoamingFolderThereIsNoWhereToHandItOver) {
  EnvVar no_config("XDG_CONFIG_HOME", nullptr);
  // HOME goes too, because by the XDG convention an unset XDG_CONFIG_HOME falls back to .config
  // under HOME.
  EnvVar no_home("HOME", nullptr);
  EXPECT_EQ(handoff_path("sonivera", "open"), std::nullopt);
  auto written = write_handoff("sonivera", "open", "brightrove", json::Object{});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text(), "This computer has no settings folder to hand it over through");
  EXPECT_EQ(take_handoff("sonivera", "open"), std::nullopt);
}

TEST_F(Handoff, FailuresNameTheFolderOrTheFile) {
  {
    write_text(dir_ / "plain", "");
    EnvVar config_home("XDG_CONFIG_HOME", (dir_ / "plain").c_str());
    auto written = write_handoff("sonivera", "open", "brightrove", json::Object{});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(),
              "Couldn't create " + (dir_ / "plain/quillfen/handoff").string() + ": Not a directory (os error 20)");
  }
  // A directory at the request's own path makes the rename onto it fail after the temporary file
  // was written; this directory is the one entry counted below.
  fs::create_directories(file());
  auto written = write_handoff("sonivera", "open", "brightrove", json::Object{});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text(), "Couldn't write " + file().string() + ": Is a directory (os error 21)");
  EXPECT_EQ(entries(folder()), 1u) << "no temporary file is left behind";
}

TEST_F(Handoff, AValueThatIsNoObjectIsWrittenUnstampedAndNeverTaken) {
  ASSERT_TRUE(write_handoff("sonivera", "open", "brightrove", json::Array{1, "two"}));
  EXPECT_EQ(read_text(file()), "[\n  1,\n  \"two\"\n]");
  EXPECT_EQ(take_handoff("sonivera", "open"), std::nullopt);
  EXPECT_FALSE(fs::exists(file()));
}

// A taker that read a request half written would drop it and delete the
// file, and the request would be lost.
TEST_F(Handoff, ATakerInAnotherProcessGetsEveryRequestWhole) {
  constexpr uint64_t kRequests = 100;
  const fs::path done = dir_ / "done";
  // Forked while this process has one thread only.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child inherits the fixed clock and the environment, so both processes use the same
    // folder and time. A number out of turn ends it with status 1: if request 5 were lost, it
    // would see 6 while expecting 5. It leaves by _exit, since returning would run the fixture's
    // destructors on the folder the parent still uses.
    uint64_t next = 0;
    while (next < kRequests && !fs::exists(done)) {
      auto taken = take_handoff("sonivera", "open");
      if (!taken) continue;
      const json::Value* n = taken->find("n");
      if (!n || !n->is_number() || n->as_number().u != next) break;
      ++next;
    }
    ::_exit(next == kRequests ? 0 : 1);
  }

  int status = 0;
  bool child_ended = false;
  for (uint64_t i = 0; i < kRequests && !child_ended; ++i) {
    auto written = write_handoff("sonivera", "open", "brightrove", json::Object{{"n", i}, {"pad", std::string(4000, '.')}});
    if (!written) {
      ADD_FAILURE() << written.error().text();
      break;
    }
    // One request at a time: the next is written once this one was taken.
    while (fs::exists(file()) && !child_ended) {
      // A child that stopped early takes nothing more, so without this check the file would stay
      // and the loop never end. The outcome is remembered because an ended child can be waited for
      // only once.
      child_ended = ::waitpid(child, &status, WNOHANG) == child;
      std::this_thread::yield();
    }
  }
  // A child still expecting a lost request would poll for ever without this file, and the wait
  // below would never return.
  write_text(done, "");
  if (!child_ended) {
    ASSERT_EQ(::waitpid(child, &status, 0), child);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the taker missed a request";
}

}  // namespace
}  // namespace hearthframe
