/*
 * Checks when environment variables switch telemetry off. The names come from a shared list plus
 * one made from the application's identity, and each value is looked up in the process environment
 * before an extra table. The identity and that table last as long as the process, so each test
 * runs in one of its own.
 */
#include "hearthframe/telemetry/opt_out.h"

#include <gtest/gtest.h>

#include "hearthframe/http/http.h"
#include "support/env_var.h"
#include "support/own_process.h"

namespace {

using namespace hearthframe;
using namespace hearthframe::telemetry;
using sonivera::testing::EnvVar;
using sonivera::testing::in_own_process;

const std::vector<std::string> kShared{"DISABLE_UPDATE_CHECK", "DO_NOT_TRACK", "QUILLFEN_NO_TELEMETRY"};

TEST(OptOut, OptedOutUntilTheExtraEnvironmentIsSetThenByTheVariablesValues) {
  in_own_process([] {
    // Kept until the lambda ends, so variables set where the tests are run cannot decide the
    // result.
    std::vector<std::unique_ptr<EnvVar>> cleared;
    for (const char* name : {"DISABLE_UPDATE_CHECK", "DO_NOT_TRACK", "QUILLFEN_NO_TELEMETRY", "MY_APP_BETA_NO_TELEMETRY"})
      cleared.push_back(std::make_unique<EnvVar>(name, nullptr));

    EXPECT_EQ(opt_out_variables(), kShared) << "without an identity, no variable of its own";
    // The id my-app.beta becomes MY_APP_BETA, with dash and dot turned into underscores, and
    // _NO_TELEMETRY is added.
    set_app_identity(AppIdentity{"my-app.beta", "My App", "1.0", "myapp", nullptr});
    auto names = kShared;
    names.push_back("MY_APP_BETA_NO_TELEMETRY");
    EXPECT_EQ(opt_out_variables(), names);

    EXPECT_EQ(extra_environment(), nullptr);
    EXPECT_TRUE(telemetry_opted_out()) << "before the start task, with no variable set";
    // An empty table still counts as set and ends the opted-out state that holds before it.
    EXPECT_TRUE(set_extra_environment({}));
    // Had this table been taken, its DO_NOT_TRACK=1 would make the next check fail.
    EXPECT_FALSE(set_extra_environment({{"DO_NOT_TRACK", "1"}})) << "the first table stays";
    EXPECT_FALSE(telemetry_opted_out());

    struct Case {
      const char* name;
      const char* value;
      bool opted_out;
    };
    // DISABLE_UPDATE_CHECK opts out by being present, even when empty or 0. The others go by
    // value, trimmed and in any case: "no" and "false" do not opt out, but "off" does.
    const Case cases[] = {
        {"DISABLE_UPDATE_CHECK", "", true},
        {"DISABLE_UPDATE_CHECK", "0", true},
        {"DO_NOT_TRACK", "0", false},
        {"DO_NOT_TRACK", "no", false},
        {"DO_NOT_TRACK", " FALSE ", false},
        {"DO_NOT_TRACK", "false", false},
        {"DO_NOT_TRACK", "   ", false},
        {"DO_NOT_TRACK", "", false},
        {"DO_NOT_TRACK", "1", true},
        {"DO_NOT_TRACK", "yes", true},
        {"DO_NOT_TRACK", "true", true},
        {"DO_NOT_TRACK", "\xff", false},  // not UTF-8: absent
        {"QUILLFEN_NO_TELEMETRY", " off ", true},
        {"MY_APP_BETA_NO_TELEMETRY", "1", true},
        {"MY_APP_BETA_NO_TELEMETRY", "No", false},
    };
    for (const Case& c : cases) {
      EnvVar set(c.name, c.value);
      EXPECT_EQ(telemetry_opted_out(), c.opted_out) << c.name << "=\"" << c.value << "\"";
    }
  });
}

TEST(OptOut, TheExtraEnvironmentAnswersOnlyForVariablesTheProcessLacks) {
  in_own_process([] {
    EnvVar disable("DISABLE_UPDATE_CHECK", nullptr);
    EnvVar quillfen("QUILLFEN_NO_TELEMETRY", nullptr);
    EnvVar dnt("DO_NOT_TRACK", nullptr);
    ASSERT_TRUE(set_extra_environment({{"DO_NOT_TRACK", "1"}}));
    EXPECT_TRUE(telemetry_opted_out());
    // Now both sources know the name, with 0 in the process and 1 in the table.
    EnvVar own("DO_NOT_TRACK", "0");
    EXPECT_FALSE(telemetry_opted_out()) << "the process environment comes first";
  });
}

}  // namespace
