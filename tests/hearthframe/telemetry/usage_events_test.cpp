/*
 * Tests how events get into the queue file and what keeps them out. record_event needs an
 * identity, the extra environment, no opt-out, and either a yes or a banner shown but not
 * answered. Only then does it append a line, and it first makes the installation if the state has
 * no id. Answer, id, first day and milestones are kept in the state, which outlasts the queue.
 * event_line and clean_prop_text are tested directly, on values alone.
 */
#include "hearthframe/telemetry/usage_events.h"

#include <gtest/gtest.h>

#include "hearthframe/http/http.h"
#include "hearthframe/telemetry/opt_out.h"
#include "support/env_var.h"
#include "support/own_process.h"
#include "support/telemetry_env.h"

namespace {

using namespace hearthframe;
using namespace hearthframe::telemetry;
using namespace sonivera::testing;

const AppIdentity kQuill{"quill", "Quill", "2.3.4", "quillfolder", nullptr};

// The identity, the sender's start done, and a folder of the test's own.
// Each test runs in its own process: the identity, the extra environment and
// the launch id are set once per process.
void recording_process(const std::function<void(TelemetryEnv&)>& body) {
  in_own_process([&] {
    set_app_identity(kQuill);
    TelemetryEnv env;
    // Takes the place of the sender's start, since record_event drops events until the extra
    // environment is set. If this fails, ASSERT_TRUE returns from the lambda and the body does not
    // run.
    ASSERT_TRUE(set_extra_environment({}));
    body(env);
  });
}

bool is_hex_id(const std::string& id) {
  // Lower case only: find_first_not_of gives npos when no other character occurs, so a single "A"
  // would fail the check.
  return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// An answer decides by itself, and informed counts only while there is none. A no refuses even
// after the banner was shown, and a yes records even without it.
TEST(Consent, EventsAreKeptOnlyAfterAYesOrOnceTheBannerWasShownUnanswered) {
  recording_process([](TelemetryEnv& env) {
    struct Case {
      std::optional<bool> consent;
      bool informed;
      bool recorded;
    };
    const Case cases[] = {
        {std::nullopt, false, false},  // a fresh installation
        {std::nullopt, true, true},
        {true, false, true},
        {true, true, true},
        {false, true, false},
        {false, false, false},
    };
    for (const Case& c : cases) {
      // This state already has an id, so record_event has no installation to make and must leave
      // the state as it was.
      State state = consenting_state();
      state.consent = c.consent;
      state.informed = c.informed;
      env.save_state(state);
      // Without this, a line kept in the case before would be taken for one of this case. Removing
      // a file that is not there does no harm.
      std::filesystem::remove(env.queue());
      record_event(AppStarted{});
      const auto label = ::testing::Message() << "consent " << (c.consent ? (*c.consent ? "yes" : "no") : "unanswered")
                                              << ", informed " << c.informed;
      EXPECT_EQ(telemetry_enabled(), c.recorded) << label;
      EXPECT_EQ(telemetry_consent(), c.consent) << label;
      EXPECT_EQ(std::filesystem::exists(env.queue()), c.recorded) << label;
      EXPECT_EQ(env.state(), state) << label << ": the state is unchanged";
    }
  });
}

TEST(Consent, AfterTheBannerWasShownTheFirstEventMakesTheInstallation) {
  recording_process([](TelemetryEnv& env) {
    record_event(AppStarted{});
    EXPECT_FALSE(std::filesystem::exists(env.dir())) << "nothing before the banner was shown";
    mark_informed();
    // Showing the banner stores the flag alone; the id and the first day stay empty until an event
    // is recorded.
    EXPECT_EQ(env.state(), (State{std::nullopt, true, "", "", {}}));
    record_event(AppStarted{});

    const State state = env.state();
    EXPECT_TRUE(is_hex_id(state.install_id)) << state.install_id;
    EXPECT_EQ(state.first_seen, "2026-11-05");
    ASSERT_TRUE(launch_id());
    EXPECT_TRUE(is_hex_id(*launch_id()));
    EXPECT_NE(*launch_id(), state.install_id);
    // app_installed comes first and has the same time and launch id as the event that brought it
    // about.
    const std::vector<Line> expected{{"app_installed", uint64_t(kTestNow), *launch_id(), "2.3.4", {}},
                                     {"app_started", uint64_t(kTestNow), *launch_id(), "2.3.4", {}}};
    EXPECT_EQ(env.lines(), expected);

    // The later time must show in the new line, while the state, with its first day, must not
    // change any more.
    env.clock().set(kTestNow + 60);
    record_event(UpdateClicked{"3.0.0"});
    ASSERT_EQ(env.lines().size(), 3u) << "one line: the installation is made once";
    EXPECT_EQ(env.lines()[2], (Line{"update_clicked", uint64_t(kTestNow + 60), *launch_id(), "2.3.4", {{"to", "3.0.0"}}}));
    EXPECT_EQ(env.state(), state);
  });
}

// A no deletes the queue but leaves the id and the first day in the state. After the later yes
// there is thus no installation to make, and app_started is the only line written.
TEST(Consent, ANoDeletesTheQueueAndALaterYesRecordsUnderTheSameId) {
  recording_process([](TelemetryEnv& env) {
    mark_informed();
    record_event(AppStarted{});
    const State before = env.state();
    ASSERT_EQ(env.lines().size(), 2u);

    set_consent(false);
    EXPECT_FALSE(std::filesystem::exists(env.queue()));
    EXPECT_EQ(telemetry_consent(), false);
    record_event(AppStarted{});
    EXPECT_FALSE(std::filesystem::exists(env.queue()));

    set_consent(true);
    record_event(AppStarted{});
    State after = env.state();
    EXPECT_EQ(after.install_id, before.install_id);
    EXPECT_EQ(after.first_seen, before.first_seen);
    EXPECT_EQ(after.consent, true);
    ASSERT_EQ(env.lines().size(), 1u) << "no second app_installed";
    EXPECT_EQ(env.lines()[0].n, "app_started");
  });
}

TEST(Recording, NothingBeforeTheSendersStartOrUnderAnOptOutOrWithoutAnIdentity) {
  // Does without recording_process, because the conditions are met here one after the other: the
  // identity, then the extra environment, then the end of the opt-out.
  in_own_process([] {
    record_event(AppStarted{});  // no identity: nowhere to go, and no crash
    EXPECT_EQ(event_line(AppStarted{}, 0).av, "unknown");
    EXPECT_FALSE(telemetry_enabled());
    EXPECT_EQ(telemetry_consent(), std::nullopt);

    set_app_identity(kQuill);
    TelemetryEnv env;
    env.save_state(consenting_state());
    // Identity and consent are in place, so the extra environment is the one thing that keeps this
    // event out.
    record_event(AppStarted{});
    EXPECT_FALSE(std::filesystem::exists(env.queue())) << "the extra environment is not set yet";

    ASSERT_TRUE(set_extra_environment({}));
    {
      EnvVar opted("QUILL_NO_TELEMETRY", "1");
      record_event(AppStarted{});
      EXPECT_FALSE(std::filesystem::exists(env.queue())) << "the application's own variable";
      EXPECT_FALSE(telemetry_enabled());
    }
    EXPECT_EQ(env.state(), consenting_state()) << "both files stay as they are";
    // With the variable gone the same call records one line, so the events refused above were
    // dropped and not held back for later.
    record_event(AppStarted{});
    EXPECT_EQ(env.lines().size(), 1u);
  });
}

TEST(Recording, VersionsAreCleanedAndCustomPropsWrittenAsText) {
  // A text is kept whole or replaced by "unknown", not shortened: 20 characters pass and 21 do
  // not. A "+", a space, a letter outside ASCII and an empty text are refused as well.
  struct Case {
    std::string version;
    std::string kept;
  };
  const Case cases[] = {
      {"1.2.3-beta", "1.2.3-beta"}, {"1.2.3+5", "unknown"},   {"", "unknown"},
      {std::string(20, '9'), std::string(20, '9')},             {std::string(21, '9'), "unknown"},
      {"1.2 3", "unknown"},         {"v\xc3\xa9", "unknown"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clean_prop_text(c.version), c.kept) << c.version;
    EXPECT_EQ(event_line(UpdateOffered{c.version}, 7).p, (Props{{"to", c.kept}})) << c.version;
  }
  // Flags become "yes" or "no" and numbers decimal text, here the greatest 32-bit value. "format"
  // is given twice, and the later "flac" wins.
  const Line custom = event_line(
      Custom{"export_done", {{"format", PropValue::text("mp3")},
                             {"normalised", PropValue::flag(true)},
                             {"denoised", PropValue::flag(false)},
                             {"tracks", PropValue::number(4294967295u)},
                             {"format", PropValue::text("flac")}}},
      9);
  EXPECT_EQ(custom.n, "export_done");
  EXPECT_EQ(custom.p, (Props{{"denoised", "no"}, {"format", "flac"}, {"normalised", "yes"}, {"tracks", "4294967295"}}));
}

TEST(Recording, AFullQueueTakesNoMoreLines) {
  recording_process([](TelemetryEnv& env) {
    env.save_state(consenting_state());
    // The limit is 256 * 1024 = 262,144 bytes, compared with the size before the write. At 262,143
    // a whole line is still added, so the file may end up above the limit.
    for (uintmax_t size : {262'143u, 262'144u}) {
      std::filesystem::create_directories(env.dir());
      // One blank line as filler, exactly size bytes with its newline. It replaces what the round
      // before left in the file.
      write_text(env.queue(), std::string(size - 1, ' ') + "\n");
      record_event(AppStarted{});
      const uintmax_t grown = std::filesystem::file_size(env.queue());
      if (size == 262'143u)
        EXPECT_GT(grown, size) << "one byte below the limit: one more line";
      else
        EXPECT_EQ(grown, size) << "at the limit: none";
    }
  });
}

// The state remembers the names of recorded milestones, so a second event of the same name writes
// nothing. The line carries the milestone's own name, with the day count among its props.
TEST(Recording, AMilestoneIsRecordedOnceWithTheDaysSinceTheFirstEvent) {
  recording_process([](TelemetryEnv& env) {
    mark_informed();
    record_event(Milestone{"first_export"});
    record_event(Milestone{"first_export"});
    auto lines = env.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].n, "app_installed");
    EXPECT_EQ(lines[1].n, "first_export");
    EXPECT_EQ(lines[1].p, (Props{{"days", "0"}})) << "on the first day";
    EXPECT_EQ(env.state().milestones, (std::vector<std::string>{"first_export"}));

    // One second short of three times 24 hours, yet the count is 3: it goes by calendar dates,
    // from 5 to 8 November, not by the hours since the first event.
    env.clock().set(kTestNow + 3 * 86400 - 1);  // 2026-11-08 08:59:59 UTC
    record_event(Milestone{"tenth_export"});
    EXPECT_EQ(env.lines().back().p, (Props{{"days", "3"}}));

    State state = env.state();
    // A first day that is empty, in the future or no date at all gives 0, not a negative or
    // wrapped number.
    for (const char* first_seen : {"", "2026-12-01", "yesterday"}) {
      state.first_seen = first_seen;
      // Forgets "again", or the second and third rounds would record nothing.
      state.milestones.clear();
      env.save_state(state);
      record_event(Milestone{"again"});
      EXPECT_EQ(env.lines().back().p, (Props{{"days", "0"}})) << "first seen \"" << first_seen << "\"";
    }
  });
}

}  // namespace
