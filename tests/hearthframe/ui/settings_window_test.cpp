/*
 * Mounts the shared settings window and checks its structure, its version row and the ways it
 * closes. The fixture passes in a theme and a callback that only counts, so the window stays
 * mounted after each request to close. The version test does without the fixture: it mounts just
 * the general section, in a separate process for each case, because the application's identity is
 * set for the whole process. Escape is detected by a script on the page, so its test answers in
 * place of that script.
 */
#include "hearthframe/ui/settings/settings_window.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hearthframe/http/http.h"
#include "support/own_process.h"
#include "support/running_scripts.h"
#include "ui/runtime.h"
#include "ui/test_host.h"

namespace hearthframe {
namespace {

using sonivera::testing::in_own_process;

struct SettingsTest : ::testing::Test {
  ui::TestHost host;
  // Both signals start as false, the state in which "Dark" is the marked button.
  Theme theme{ui::Signal<bool>(false), ui::Signal<bool>(false)};
  int closes = 0;

  void mount(ui::Node children = {}) {
    // Has to come before the mount, so that the script listening for keys is still running when a
    // test wants to send its message.
    sonivera::testing::keep_running_scripts(host, "addEventListener('keydown'");
    host.mount(ui::component(SettingsWindow, SettingsWindowProps{std::move(children), theme, [this] { ++closes; }}));
  }

  // The text of a row is run together without spaces, which is why the appearance row reads
  // "AppearanceDarkLight".
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (uint32_t row : host.find_all(".hearth-set-general .hearth-set-row")) out.push_back(host.text(row));
    return out;
  }
};

TEST_F(SettingsTest, TheWindowHoldsItsHeadTheApplicationsSettingsAndTheGeneralSection) {
  mount(ui::div().cls("mine").children("Own setting"));
  const std::string html = host.html();
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // page begins with the style element.
  EXPECT_EQ(html.rfind("<style>", 0), 0u) << html;
  const uint32_t heading = host.find(".hearth-set-backdrop .hearth-set-window .hearth-set-head h2");
  ASSERT_NE(heading, 0u) << html;
  EXPECT_EQ(host.text(heading), "Settings");
  const uint32_t close = host.find(".hearth-set-head button.hearth-set-close");
  EXPECT_EQ(host.attr(close, "title"), "Close (Esc)");
  EXPECT_EQ(host.text(close), "×");
  // Stops the test when the child is missing. A failed search gives the largest possible position,
  // which would pass the first comparison below.
  ASSERT_TRUE(host.find(".hearth-set-window div.mine"));
  EXPECT_LT(html.find("class=\"hearth-set-head\""), html.find("class=\"mine\"")) << html;
  EXPECT_LT(html.find("class=\"mine\""), html.find("class=\"hearth-set-general\"")) << html;
  const uint32_t label = host.find(".hearth-set-row span.hearth-set-label");
  EXPECT_EQ(host.text(label), "Appearance");
  const auto looks = host.find_all(".hearth-set-row .hearth-set-seg button");
  // The buttons are read by position next, so a wrong count must end the test here.
  ASSERT_EQ(looks.size(), 2u);
  EXPECT_EQ(host.text(looks[0]), "Dark");
  EXPECT_EQ(host.attr(looks[0], "class"), "hearth-on");
  EXPECT_EQ(host.text(looks[1]), "Light");
  EXPECT_EQ(host.attr(looks[1], "class"), "") << "an empty class, not none";
}

// An identity without a version gives no row at all, not a row with the bare name.
TEST(SettingsVersion, ShowsTheNameAndVersionOnlyWhenTheIdentityHasAVersion) {
  struct Case {
    const char* name;
    std::optional<AppIdentity> identity;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"Sonivera", AppIdentity{"sonivera", "Sonivera", "0.1.67", "verbolan", nullptr},
       {"AppearanceDarkLight", "VersionSonivera v0.1.67"}},
      {"no identity", std::nullopt, {"AppearanceDarkLight"}},
      {"no version", AppIdentity{"quill", "Quill", "", "quill", nullptr}, {"AppearanceDarkLight"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An identity set in one case would otherwise still be there in the next one and in other
    // tests.
    in_own_process([&] {
      // Set before the section is mounted, so the first render already sees it.
      if (c.identity) set_app_identity(*c.identity);
      ui::TestHost host;
      Theme theme{ui::Signal<bool>(false), ui::Signal<bool>(false)};
      host.mount(ui::component(SettingsGeneral, SettingsGeneralProps{theme}));
      std::vector<std::string> rows;
      for (uint32_t row : host.find_all(".hearth-set-general .hearth-set-row")) rows.push_back(host.text(row));
      EXPECT_EQ(rows, c.rows);
      if (c.identity && !c.identity->version.empty()) {
        EXPECT_EQ(host.text(host.find(".hearth-set-row span.hearth-set-muted")), "Sonivera v0.1.67");
      }
    });
  }
}

TEST_F(SettingsTest, ClicksInsideKeepTheWindowTheBackdropTheCloseButtonAndEscapeCloseIt) {
  mount();
  // The window lies inside the backdrop, so a click on any of these parts could travel up and
  // count as a click on the backdrop. The counter must stay at 0 after each one.
  for (const char* inside : {".hearth-set-window", ".hearth-set-head h2", ".hearth-set-label",
                             ".hearth-set-seg button"}) {
    const uint32_t node = host.find(inside);
    ASSERT_NE(node, 0u) << inside;
    host.click(node);
    EXPECT_EQ(closes, 0) << inside;
  }
  host.click(host.find(".hearth-set-backdrop"));
  EXPECT_EQ(closes, 1);
  host.click(host.find(".hearth-set-close"));
  EXPECT_EQ(closes, 2);

  // Scripts are addressed by their index, so this looks for the first one that contains the marker
  // of the Escape listener.
  size_t escape = 0;
  while (host.scripts()[escape].find("_hearthEscape") == std::string::npos) ++escape;
  // Plays the part of the page: the script reports true, as if Escape had been pressed.
  host.script_sends(escape, true);
  EXPECT_EQ(closes, 3);
}

}  // namespace
}  // namespace hearthframe
