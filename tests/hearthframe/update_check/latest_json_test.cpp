/*
 * Pins down how version texts are parsed and compared, how the published manifest is read, and
 * which download a newer version offers. choose_artifact brings these together: its result depends
 * on the manifest, the running version, the system and the architecture. An unreadable manifest or
 * version gives no offer, while a newer version with no fitting download gives the apps page. The
 * tests are tables of literal texts and share no state.
 */
#include "hearthframe/update_check/latest_json.h"

#include <gtest/gtest.h>

#include <string>

namespace hearthframe {
namespace {

constexpr const char* kAppsPage = "https://site.test/en/apps/sonivera";

TEST(ParseVersion, ThreeNumbersAfterAnyVsTheThirdCutAtASuffix) {
  struct Case {
    const char* text;
    std::optional<Version> expected;
  };
  const Case cases[] = {
      {"0.1.67", Version{0, 1, 67}},
      {"v0.1.68", Version{0, 1, 68}},
      {"vv2.0.1", Version{2, 0, 1}},
      {"0.2.0-beta.1", Version{0, 2, 0}},
      {"1.2.3+build.7", Version{1, 2, 3}},
      {"1.2.3.4", Version{1, 2, 3}},
      {"+1.+2.3", Version{1, 2, 3}},
      {"4294967295.0.4294967295", Version{4294967295u, 0, 4294967295u}},
      {"1.2", std::nullopt},
      {"1.2.", std::nullopt},
      {"V1.2.3", std::nullopt},
      {"1.2.+3", std::nullopt},
      {"++1.2.3", std::nullopt},
      {"1.-2.3", std::nullopt},
      {" 1.2.3", std::nullopt},
      {"1.2.x3", std::nullopt},
      {"4294967296.0.0", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_version(c.text), c.expected) << c.text;
}

TEST(ParseVersion, NumbersCompareMajorFirst) {
  EXPECT_LT(*parse_version("0.1.67"), *parse_version("0.1.68"));
  // As text "0.10.0" would sort before "0.9.99"; as numbers 10 beats 9.
  EXPECT_LT(*parse_version("0.9.99"), *parse_version("0.10.0"));
  EXPECT_LT(*parse_version("1.99.99"), *parse_version("2.0.0"));
}

// The platforms text is pasted in as the inside of a JSON object, so it must be members without
// the outer braces. The tag is fixed at t1, which the expected offers repeat.
std::string manifest(const std::string& version, const std::string& platforms) {
  return R"({"version":")" + version + R"(","tag":"t1","platforms":{)" + platforms + "}}";
}

TEST(ChooseArtifact, ANewerVersionOffersTheDownloadThatFitsOrTheAppsPage) {
  struct Case {
    const char* name;
    std::string body;
    const char* os;
    const char* arch;
    // Empty for no offer at all; an offer with the apps page and an empty digest means a newer
    // version without a download that fits.
    std::optional<UpdateOffer> expected;
  };
  // The deb comes first, yet the AppImage is expected, so the order in the manifest doesn't
  // decide.
  const std::string deb_and_appimage =
      R"("linux":{"deb":{"url":"https://d/s.deb","sha256":"d1"},"appimage":{"url":"https://d/S.AppImage","sha256":"a1"}})";
  // Some rows need a second look. 0.1.9 is older than 0.1.67 although it sorts later as text. A
  // lone zip is taken, but a 7z beside a zip leaves nothing to choose by and gives the apps page.
  // A macos artifact without a url spoils the whole manifest even on linux. The version text is
  // passed on as written, with its v or suffix.
  const Case cases[] = {
      {"v prefix", manifest("v0.1.68", deb_and_appimage), "linux", "x86_64",
       UpdateOffer{"v0.1.68", "t1", "https://d/S.AppImage?src=updater", "a1"}},
      {"the same version", manifest("0.1.67", deb_and_appimage), "linux", "x86_64", std::nullopt},
      {"an older version", manifest("0.1.9", deb_and_appimage), "linux", "x86_64", std::nullopt},
      {"a pre-release keeps its text", manifest("0.2.0-beta.1", deb_and_appimage), "linux", "x86_64",
       UpdateOffer{"0.2.0-beta.1", "t1", "https://d/S.AppImage?src=updater", "a1"}},
      {"two pieces", manifest("1.2", deb_and_appimage), "linux", "x86_64", std::nullopt},
      {"four pieces", manifest("1.2.3.4", deb_and_appimage), "linux", "x86_64",
       UpdateOffer{"1.2.3.4", "t1", "https://d/S.AppImage?src=updater", "a1"}},
      {"msi before exe", manifest("1.0.0", R"("windows":{"exe":{"url":"https://d/e"},"msi":{"url":"https://d/m"}})"),
       "windows", "x86_64", UpdateOffer{"1.0.0", "t1", "https://d/m?src=updater", ""}},
      {"an architecture as a key part",
       manifest("1.0.0", R"("linux":{"portable-arm64":{"url":"https://d/a"},"portable-x86_64":{"url":"https://d/x"}})"),
       "linux", "x86_64", UpdateOffer{"1.0.0", "t1", "https://d/x?src=updater", ""}},
      {"x64 as the alias", manifest("1.0.0", R"("windows":{"portable-arm64":{"url":"https://d/a"},"portable-x64":{"url":"https://d/x"}})"),
       "windows", "x86_64", UpdateOffer{"1.0.0", "t1", "https://d/x?src=updater", ""}},
      {"arm64 for aarch64", manifest("1.0.0", R"("linux":{"portable-arm64":{"url":"https://d/a"},"portable-x86_64":{"url":"https://d/x"}})"),
       "linux", "aarch64", UpdateOffer{"1.0.0", "t1", "https://d/a?src=updater", ""}},
      {"another architecture only by its own key", manifest("1.0.0", R"("linux":{"riscv64":{"url":"https://d/r"},"x":{"url":"https://d/x"}})"),
       "linux", "riscv64", UpdateOffer{"1.0.0", "t1", "https://d/r?src=updater", ""}},
      {"a single entry", manifest("1.0.0", R"("linux":{"zip":{"url":"https://d/z","sha256":"z1"}})"), "linux",
       "x86_64", UpdateOffer{"1.0.0", "t1", "https://d/z?src=updater", "z1"}},
      {"nothing fits", manifest("1.0.0", R"("linux":{"7z":{"url":"https://d/7","sha256":"s"},"zip":{"url":"https://d/z","sha256":"z"}})"),
       "linux", "x86_64", UpdateOffer{"1.0.0", "t1", kAppsPage, ""}},
      {"an empty url", manifest("1.0.0", R"("linux":{"appimage":{"url":"","sha256":"s"}})"), "linux", "x86_64",
       UpdateOffer{"1.0.0", "t1", kAppsPage, ""}},
      {"another system's downloads", manifest("1.0.0", R"("macos":{"dmg":{"url":"https://d/m"}})"), "linux",
       "x86_64", UpdateOffer{"1.0.0", "t1", kAppsPage, ""}},
      {"an unknown system", manifest("1.0.0", deb_and_appimage), "beos", "x86_64",
       UpdateOffer{"1.0.0", "t1", kAppsPage, ""}},
      {"no platforms, no tag", R"({"version":"1.0.0"})", "linux", "x86_64", UpdateOffer{"1.0.0", "", kAppsPage, ""}},
      {"a url with a query", manifest("1.0.0", R"("linux":{"appimage":{"url":"https://d/S.AppImage?x=1"}})"), "linux",
       "x86_64", UpdateOffer{"1.0.0", "t1", "https://d/S.AppImage?x=1?src=updater", ""}},
      {"an artifact without url where this system does not look",
       manifest("1.0.0", R"("linux":{"appimage":{"url":"https://d/a"}},"macos":{"dmg":{"sha256":"s"}})"), "linux",
       "x86_64", std::nullopt},
      {"a version given twice", R"({"version":"1.0.0","version":"2.0.0"})", "linux", "x86_64", std::nullopt},
      {"no version", R"({"tag":"t"})", "linux", "x86_64", std::nullopt},
      {"a version that is no text", R"({"version":1})", "linux", "x86_64", std::nullopt},
      {"an error page", "<html>Not found</html>", "linux", "x86_64", std::nullopt},
      {"something after the manifest", R"({"version":"1.0.0"} x)", "linux", "x86_64", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(choose_artifact(c.body, "0.1.67", c.os, c.arch, kAppsPage), c.expected) << c.name;
}

TEST(ChooseArtifact, AnUnreadableCurrentVersionOffersNothing) {
  // 9.0.0 is well above the other versions used here, so the missing offer comes from "dev" having
  // no numbers to compare with.
  EXPECT_EQ(choose_artifact(R"({"version":"9.0.0"})", "dev", "linux", "x86_64", kAppsPage), std::nullopt);
}

TEST(LatestJson, MissingAndRepeatedFieldsAreNamed) {
  struct Case {
    const char* body;
    const char* message;
  };
  const Case cases[] = {
      {R"({"tag":"t"})", "missing field `version`"},
      {R"({"version":"1.0.0","platforms":{"windows":{"exe":{"sha256":"s"}}}})", "missing field `url`"},
      {R"({"version":"1.0.0","tag":"a","tag":"b"})", "duplicate field `tag`"},
      {R"({"version":"1.0.0","platforms":{"linux":{"deb":{"url":"u","url":"v"}}}})", "duplicate field `url`"},
  };
  for (const Case& c : cases) {
    auto latest = read_latest_json(c.body);
    ASSERT_FALSE(latest) << c.body;
    // Only the start is compared, as the error may go on after the field's name.
    EXPECT_TRUE(latest.error().text().starts_with(c.message)) << c.body << ": " << latest.error().text();
  }
}

// Fields with a fixed name refuse a repeat, but the artifact map takes the later entry: the second
// deb replaces the first whole, giving u2 with its digest. Skipping covers nested values too, as
// the list in notes shows.
TEST(LatestJson, UnknownKeysAreSkippedAndAKeyTwiceInAMapKeepsTheLater) {
  auto latest = read_latest_json(
      R"({"notes":[1,{"a":2}],"version":"1.0.0","platforms":{"bsd":{},"linux":{"deb":{"url":"u1"},"deb":{"url":"u2","sha256":"s","size":3}}}})");
  ASSERT_TRUE(latest) << latest.error().text();
  EXPECT_EQ(latest->platforms.linux, (ArtifactMap{{"deb", Artifact{"u2", "s"}}}));
  EXPECT_TRUE(latest->platforms.windows.empty());
  // An absent tag reads as empty, like an absent platform's map.
  EXPECT_EQ(latest->tag, "");
}

}  // namespace
}  // namespace hearthframe
