/*
 * Checks the address that maker_site gives while HEARTHFRAME_TEST_SITE is unset, empty or set.
 * Within a test a later EnvVar takes the place of an earlier one, which lets one test see two
 * values.
 */
#include "hearthframe/http/maker_site.h"

#include <gtest/gtest.h>

#include "support/env_var.h"

namespace {

using hearthframe::maker_site;
using sonivera::testing::EnvVar;

TEST(MakerSite, WithoutTheTestVariableItLiesUnderInvalid) {
  EnvVar unset("HEARTHFRAME_TEST_SITE", nullptr);
  std::string site = maker_site();
  ASSERT_TRUE(site.starts_with("https://")) << site;
  std::string host = site.substr(8);
  EXPECT_EQ(host.find('/'), std::string::npos) << "scheme and host only: " << site;
  EXPECT_TRUE(host.ends_with(".invalid")) << site;
  EnvVar empty("HEARTHFRAME_TEST_SITE", "");
  EXPECT_EQ(maker_site(), site) << "an empty variable counts as unset";
}

TEST(MakerSite, TheTestVariableIsReadAtEveryCall) {
  EnvVar first("HEARTHFRAME_TEST_SITE", "https://127.0.0.1:4431");
  EXPECT_EQ(maker_site(), "https://127.0.0.1:4431");
  EnvVar second("HEARTHFRAME_TEST_SITE", "https://127.0.0.1:4432");
  EXPECT_EQ(maker_site(), "https://127.0.0.1:4432");
}

}  // namespace
