/*
 * Mounts the header and the toolbar in a test host and compares the HTML, the attributes and the
 * handler calls that come out. The application identity is global state: contact_url() and the
 * header read it without being handed it. Tests that set it therefore run inside in_own_process
 * and set it before they build expected text. The remaining tests pass props alone and assert
 * nothing that depends on the name.
 */
#include "hearthframe/ui/header/header.h"

#include <gtest/gtest.h>

#include <string>

#include "hearthframe/http/http.h"
#include "hearthframe/http/maker_site.h"
#include "hearthframe/open/open.h"
#include "support/own_process.h"
#include "ui/reactive.h"
#include "ui/test_host.h"

namespace hearthframe {
namespace {

using sonivera::testing::in_own_process;

// The display name and the version come back in the expected texts: the name in both tooltips, and
// the two together in the contact link as "app=Sonivera&v=0.1.67".
const AppIdentity kSonivera{"sonivera", "Sonivera", "0.1.67", "verbolan", nullptr};

// Compared as a plain string with the host's HTML, so the order of the attributes and the spacing
// count too.
std::string agent_button(const std::string& name) {
  return "<button class=\"hearth-btn\" title=\"Use " + name + " from Claude Desktop or Claude Code\">MCP</button>";
}
// Call it after set_app_identity, because contact_url() depends on the identity. The URL is raw
// while the host prints escaped HTML, so "?service=tools&app=Sonivera" has to become
// "?service=tools&amp;app=Sonivera" before the two can be compared.
std::string feedback_link(const std::string& name) {
  std::string href;
  for (char c : contact_url()) href += c == '&' ? std::string("&amp;") : std::string(1, c);
  return "<a class=\"hearth-btn\" href=\"" + href +
         "\" target=\"_blank\" title=\"Ideas, bugs, questions: send them to the person who makes " + name +
         "\">Feedback</a>";
}

TEST(Header, HoldsTheGearTheAgentButtonOnlyWithItsHandlerAndTheFeedbackLink) {
  in_own_process([] {
    set_app_identity(kSonivera);
    // The expected link below is built from contact_url() itself, so it would agree with the
    // header even if both lacked the application. This check on the literal text rules that out.
    ASSERT_NE(contact_url().find("&app=Sonivera&v=0.1.67"), std::string::npos) << contact_url();
    const std::string own = "<button class=\"own\">Own settings</button>";
    const std::string extra = "<span>Extra</span>";
    struct Case {
      const char* name;
      bool connect;
      bool settings;
      bool extra;
      std::string after_first;  // the group's HTML after its first child
    };
    const Case cases[] = {
        {"plain", false, false, false, feedback_link("Sonivera")},
        {"with the agent button", true, false, false, agent_button("Sonivera") + feedback_link("Sonivera")},
        {"an own settings element", false, true, false, feedback_link("Sonivera")},
        {"everything", true, true, true, agent_button("Sonivera") + feedback_link("Sonivera") + extra},
    };
    for (const Case& c : cases) {
      ui::TestHost host;
      HeaderProps props;
      // Given in every case, also where an own settings element is passed, so that the missing
      // gear there is due to the element and not to a missing handler.
      props.on_settings = [] {};
      if (c.connect) props.on_connect = [] {};
      if (c.settings) props.settings = ui::button().cls("own").children("Own settings");
      if (c.extra) props.extra = ui::span().children("Extra");
      host.mount(ui::component(Header, props));

      // A search backwards from position 0 can match at the very start alone, which makes this a
      // "starts with" test.
      EXPECT_EQ(host.html().rfind("<style>", 0), 0u) << c.name << ": the stylesheet comes first";
      // The host answers 0 when nothing matches, so 0 is the "not there" value in the checks
      // below.
      const uint32_t right = host.find("header.hearth-header div.hearth-right");
      ASSERT_NE(right, 0u) << c.name << ": " << host.html();
      const std::string group = host.html(right);
      const uint32_t gear = host.find(".hearth-right button.hearth-icon");
      std::string first;
      if (c.settings) {
        EXPECT_EQ(gear, 0u) << c.name << ": the element takes the gear's place";
        first = own;
      } else {
        ASSERT_NE(gear, 0u) << c.name;
        first = host.html(gear);
      }
      // The whole group is compared, so a surplus child or a wrong order fails as well as a
      // missing one.
      const std::string inner = "<div class=\"hearth-right\">" + first + c.after_first + "</div>";
      EXPECT_EQ(group, inner) << c.name;
    }
  });
}

TEST(Header, TheGearIsALabelledIconButton) {
  ui::TestHost host;
  // Without on_connect there is no agent button, so the plain "button" selector below finds the
  // gear.
  host.mount(ui::component(Header, HeaderProps{.on_settings = [] {}}));
  const uint32_t gear = host.find(".hearth-right button");
  ASSERT_NE(gear, 0u);
  EXPECT_EQ(host.attr(gear, "class"), "hearth-btn hearth-icon");
  EXPECT_EQ(host.attr(gear, "title"), "Settings");
  EXPECT_EQ(host.attr(gear, "aria-label"), "Settings");
  const uint32_t icon = host.find(".hearth-right button svg");
  ASSERT_NE(icon, 0u) << host.html(gear);
  EXPECT_EQ(host.attr(icon, "viewBox"), "0 0 24 24");
  // The drawing is hidden from assistive technology; the button's aria-label carries the name
  // instead.
  EXPECT_EQ(host.attr(icon, "aria-hidden"), "true");
  EXPECT_TRUE(host.find(".hearth-right button svg path")) << "a drawn outline";
}

TEST(Header, EachClickCallsItsHandlerOnceAndAnOwnSettingsElementNeverCallsOnSettings) {
  int settings = 0, connect = 0;
  {
    ui::TestHost host;
    host.mount(ui::component(Header, HeaderProps{.on_settings = [&] { ++settings; }, .on_connect = [&] { ++connect; }}));
    host.click(host.find(".hearth-right button.hearth-icon"));
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(connect, 0);
    // The event starts at the path inside the icon and has to bubble up to the button that holds
    // the handler.
    host.click(host.find(".hearth-right button.hearth-icon svg path"));
    EXPECT_EQ(settings, 2) << "a click on the drawing is a click on the button";
    // In document order: the gear first, then the agent button at index 1.
    const auto buttons = host.find_all(".hearth-right button");
    ASSERT_EQ(buttons.size(), 2u);
    host.click(buttons[1]);
    EXPECT_EQ(connect, 1);
    EXPECT_EQ(settings, 2);
  }
  settings = 0;
  ui::TestHost host;
  // on_settings is passed along with the own element, so a count of 0 shows that the element's
  // click is not wired to it.
  host.mount(ui::component(Header, HeaderProps{.settings = ui::button().cls("own").children("Mine"),
                                               .on_settings = [&] { ++settings; }}));
  host.click(host.find(".hearth-right button.own"));
  host.click(host.find(".hearth-right a"));
  EXPECT_EQ(settings, 0);
}

// A parent whose render the test can repeat: the header reads the name anew.
ui::Signal<int>* g_turn = nullptr;
// Reading the signal subscribes this render to it, so g_turn has to point at a live signal before
// mounting. The turn also goes into `extra`, which gives the header different props each time it
// changes.
ui::Node HeaderInFrame() {
  const int turn = g_turn->read();
  return ui::component(Header, HeaderProps{.extra = ui::span().children(std::to_string(turn)),
                                           .on_settings = [] {},
                                           .on_connect = [] {}});
}

TEST(Header, WithoutAnIdentityTheNameIsEmptyAndItIsReadAtEveryRender) {
  in_own_process([] {
    ui::Signal<int> turn(0);
    g_turn = &turn;
    ui::TestHost host;
    host.mount(ui::component(HeaderInFrame));
    const auto buttons = host.find_all(".hearth-right button");
    ASSERT_EQ(buttons.size(), 2u);
    // Two spaces in a row: the empty name stands between "Use " and " from".
    EXPECT_EQ(host.attr(buttons[1], "title"), "Use  from Claude Desktop or Claude Code");
    const uint32_t link = host.find(".hearth-right a");
    EXPECT_EQ(host.attr(link, "title"), "Ideas, bugs, questions: send them to the person who makes ");
    EXPECT_EQ(host.attr(link, "href"), maker_site() + "/en/contact?service=tools");

    // The identity is set before the turn changes, so the render which that change starts already
    // reads the new name.
    set_app_identity(kSonivera);
    turn.set(1);
    host.settle();
    EXPECT_EQ(host.attr(host.find_all(".hearth-right button")[1], "title"),
              "Use Sonivera from Claude Desktop or Claude Code");
    // attr() gives the value unescaped, so the "&" stands bare here, unlike in html().
    EXPECT_EQ(host.attr(host.find(".hearth-right a"), "href"),
              maker_site() + "/en/contact?service=tools&app=Sonivera&v=0.1.67");
    // The signal is local to this lambda, so the global pointer must not outlive it.
    g_turn = nullptr;
  });
}

TEST(Toolbar, CarriesTheStylesheetAndHoldsTheControls) {
  ui::TestHost host;
  host.mount(ui::component(Toolbar, ToolbarProps{ui::button().cls("hearth-tab").children("Tracks")}));
  // Comparing the complete output shows that the toolbar brings the stylesheet along without a
  // header being mounted.
  EXPECT_EQ(host.html(), "<style>" + std::string(header_stylesheet()) +
                             "</style><div class=\"hearth-toolbar\"><button class=\"hearth-tab\">Tracks</button></div>");
}

}  // namespace
}  // namespace hearthframe
