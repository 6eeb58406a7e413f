/*
 * Checks the decisions the update check makes about a download link: the file name it gives, the
 * program file it may replace, and whether an offer may be installed within the application. The
 * link is passed in, while the program comes from the APPIMAGE variable or, without it, from
 * /proc/self/exe. The tests therefore set that variable before the calls and mostly point it at a
 * copy in a temporary folder. The last test brings link, digest and replaceable copy together.
 */
#include "hearthframe/update_check/update_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "hearthframe/http/http.h"
#include "support/env_var.h"
#include "support/own_process.h"
#include "support/permission_override.h"
#include "support/temp_dir.h"

namespace hearthframe {
namespace {

namespace fs = std::filesystem;
using sonivera::testing::EnvVar;
using sonivera::testing::in_own_process;
using sonivera::testing::NoPermissionOverride;
using sonivera::testing::TempDir;
using sonivera::testing::write_text;

// Query and fragment go before the last slash is looked for: `a/b?next=/c/d.AppImage` gives `b`,
// not `d.AppImage`. An empty piece, a leading dot, a colon or a backslash falls back to `update`.
TEST(UrlFileName, TheLastPieceOfThePathOrUpdate) {
  struct Case {
    const char* url;
    const char* name;
  };
  const Case cases[] = {
      {"https://d.test/download/Setup.EXE?token=1", "Setup.EXE"},
      {"https://d.test/a/Sonivera-0.1.68.AppImage#part", "Sonivera-0.1.68.AppImage"},
      {"https://d.test/a/b?next=/c/d.AppImage", "b"},
      {"https://d.test/download/", "update"},
      {"https://d.test/a/.hidden.AppImage", "update"},
      {"https://d.test/a/..", "update"},
      {"https://d.test/a/C:x.AppImage", "update"},
      {"https://d.test/a\\b.AppImage", "update"},
      {"plain.AppImage", "plain.AppImage"},
      {"", "update"},
  };
  for (const Case& c : cases) EXPECT_EQ(url_file_name(c.url), c.name) << c.url;
}

TEST(AppsPageUrl, NamesTheApplicationOnceItHasAnIdentity) {
  // The first expectation needs an identity that is still unset and nothing here takes one back,
  // so the test runs in a process of its own.
  in_own_process([] {
    EnvVar site("HEARTHFRAME_TEST_SITE", "https://127.0.0.1:4431");
    EXPECT_EQ(apps_page_url(), "https://127.0.0.1:4431/en/apps");
    set_app_identity(AppIdentity{"sonivera", "Sonivera", "0.1.67", "verbolan", nullptr});
    EXPECT_EQ(apps_page_url(), "https://127.0.0.1:4431/en/apps/sonivera");
  });
}

// A folder holding a copy that stands for the installed program.
struct InstalledCopy {
  InstalledCopy() {
    write_text(program, "old program");
    fs::permissions(program, fs::perms::owner_all);
  }
  // Declared before `program`, whose initializer reads it: members are initialized in this order.
  TempDir dir;
  fs::path program = dir / "Sonivera.AppImage";
};

// The extension is matched without regard to case, and a bare `AppImage` with no dot is refused.
// The answer is the path in APPIMAGE, not the downloaded name: Sonivera-0.1.68.AppImage would
// replace Sonivera.AppImage.
TEST(InstalledBySetup, AnAppImageDownloadReplacesTheProgramAppImageNames) {
  InstalledCopy copy;
  EnvVar appimage("APPIMAGE", copy.program.c_str());
  EXPECT_EQ(installed_by_setup("https://d.test/x/Sonivera-0.1.68.AppImage?src=updater"), copy.program);
  EXPECT_EQ(installed_by_setup("https://d.test/x/SONIVERA.APPIMAGE"), copy.program);
  EXPECT_EQ(installed_by_setup("https://d.test/x/sonivera_0.1.68_amd64.deb"), std::nullopt);
  EXPECT_EQ(installed_by_setup("https://d.test/x/Setup.exe"), std::nullopt);
  EXPECT_EQ(installed_by_setup("https://d.test/x/AppImage"), std::nullopt);
}

TEST(InstalledBySetup, WithoutAppImageTheRunningExecutableCounts) {
  EnvVar appimage("APPIMAGE", nullptr);
  const fs::path self = fs::read_symlink("/proc/self/exe");
  // The right answer depends on where the test binary lies, so the test asks for write access
  // instead of assuming it.
  const bool writable = ::access(self.parent_path().c_str(), W_OK) == 0;
  EXPECT_EQ(installed_by_setup("https://d.test/S.AppImage"), writable ? std::optional(self) : std::nullopt);
}

TEST(InstalledBySetup, OnlyARegularFileInAFolderThisUserMayWrite) {
  InstalledCopy copy;
  fs::create_directory(copy.dir / "folder.AppImage");
  // The target itself would be accepted, so this refusal shows that the link is not followed.
  fs::create_symlink(copy.program, copy.dir / "link.AppImage");
  const char* const refused[] = {"folder.AppImage", "link.AppImage", "missing.AppImage"};
  for (const char* name : refused) {
    EnvVar appimage("APPIMAGE", (copy.dir / name).c_str());
    EXPECT_EQ(installed_by_setup("https://d.test/S.AppImage"), std::nullopt) << name;
  }
  {
    EnvVar empty("APPIMAGE", "");
    EXPECT_EQ(installed_by_setup("https://d.test/S.AppImage"), std::nullopt) << "an empty name names nothing";
  }

  EnvVar appimage("APPIMAGE", copy.program.c_str());
  // Read and search rights stay, so the program can still be found and the missing write right
  // alone causes the refusal.
  fs::permissions(copy.dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  {
    // Mode bits do not hold back root, hence the guard around this expectation.
    NoPermissionOverride as_a_user;
    EXPECT_EQ(installed_by_setup("https://d.test/S.AppImage"), std::nullopt) << "a folder the user may not write";
  }
  // Removing entries from a folder takes write permission on it, so it is given back before `copy`
  // is destroyed.
  fs::permissions(copy.dir.path(), fs::perms::owner_all);
}

TEST(CanInstallInApp, ADigestASafeHttpsLinkAndAnAppImageThatCanReplaceThisCopy) {
  InstalledCopy copy;
  EnvVar appimage("APPIMAGE", copy.program.c_str());
  struct Case {
    const char* name;
    UpdateOffer offer;
    bool can;
  };
  // Each row but the last changes one thing in the first, so a refusal there has a single cause.
  const Case cases[] = {
      {"all there", {"0.1.68", "", "https://d.test/S.AppImage?src=updater", "ab12"}, true},
      {"upper-case scheme", {"0.1.68", "", "HTTPS://d.test/S.AppImage?src=updater", "ab12"}, true},
      {"no digest", {"0.1.68", "", "https://d.test/S.AppImage?src=updater", ""}, false},
      {"plain http", {"0.1.68", "", "http://d.test/S.AppImage?src=updater", "ab12"}, false},
      {"an unsafe link", {"0.1.68", "", "https://d.test/a b/S.AppImage?src=updater", "ab12"}, false},
      {"a .deb", {"0.1.68", "", "https://d.test/s_0.1.68_amd64.deb?src=updater", "ab12"}, false},
      {"the apps page", {"0.1.68", "", "https://d.test/en/apps/sonivera", ""}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(can_install_in_app(c.offer), c.can) << c.name;
}

}  // namespace
}  // namespace hearthframe
