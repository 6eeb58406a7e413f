/*
 * Checks how the look follows the system's light or dark preference until the user picks one. The
 * fixture mounts a root component that copies the result of use_theme out for the test and passes
 * it to the general settings section. A test then plays the page: it sends messages into the
 * recorded preference script or clicks a look button, and reads the theme's two signals and the
 * scripts the host recorded. The toggle is tested without a host.
 */
#include "hearthframe/ui/theme/theme.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "hearthframe/ui/settings/settings_window.h"
#include "support/running_scripts.h"
#include "ui/runtime.h"
#include "ui/test_host.h"

namespace hearthframe {
namespace {

namespace json = sonivera::json;

// This pointer is how ThemeOwner, a plain function, hands its theme to the test. It must point at
// a live optional before mounting, because ThemeOwner writes through it unchecked.
std::optional<Theme>* g_theme = nullptr;

// The root's use of the theme: kept, and shown in the general section.
ui::Node ThemeOwner() {
  Theme theme = use_theme();
  *g_theme = theme;
  return ui::component(SettingsGeneral, SettingsGeneralProps{theme});
}

struct ThemeTest : ::testing::Test {
  ui::TestHost host;
  std::optional<Theme> theme;

  void SetUp() override {
    g_theme = &theme;
    // The preference's script keeps running, as in the page.
    sonivera::testing::keep_running_scripts(host, "matchMedia");
    host.mount(ui::component(ThemeOwner));
  }
  void TearDown() override { g_theme = nullptr; }

  size_t system_script() const {
    // The first match wins. Without one the failure is recorded and 0 comes back, so the caller
    // still runs on.
    for (size_t i = 0; i < host.scripts().size(); ++i)
      if (host.scripts()[i].find("matchMedia") != std::string::npos) return i;
    ADD_FAILURE() << "the theme never asked for the system's preference";
    return 0;
  }
  void system_says(json::Value value) { host.script_sends(system_script(), std::move(value)); }

  // What the page's body class was last set to: "light", "dark", or "unset".
  std::string body_class() const {
    std::string last = "unset";
    // Scripts are read in the order recorded, so the last toggle decides: true, then false, gives
    // "dark".
    for (const std::string& js : host.scripts()) {
      if (js == "document.body.classList.toggle('light', true);") last = "light";
      if (js == "document.body.classList.toggle('light', false);") last = "dark";
    }
    return last;
  }
  size_t class_scripts() const {
    size_t n = 0;
    for (const std::string& js : host.scripts()) n += js.rfind("document.body.classList", 0) == 0;
    return n;
  }

  uint32_t look_button(const char* label) const {
    for (uint32_t b : host.find_all(".hearth-set-seg button"))
      if (host.text(b) == label) return b;
    return 0;
  }
  // Dark's class comes first: "hearth-on|" means that Dark is on and Light has an empty class,
  // which is not the same as a missing attribute.
  std::string look_classes() const {
    return host.attr(look_button("Dark"), "class").value_or("<none>") + "|" +
           host.attr(look_button("Light"), "class").value_or("<none>");
  }
};

TEST_F(ThemeTest, StartsDarkAndAsksThePageForThePreferenceAndItsChanges) {
  EXPECT_FALSE(theme->light.peek());
  EXPECT_FALSE(theme->chosen.peek());
  EXPECT_EQ(body_class(), "dark") << "the class is put in step once mounted";
  const std::string& js = host.scripts()[system_script()];
  EXPECT_NE(js.find("window.matchMedia('(prefers-color-scheme: light)')"), std::string::npos) << js;
  EXPECT_NE(js.find("send(mq.matches)"), std::string::npos) << js;
  EXPECT_NE(js.find("addEventListener('change'"), std::string::npos) << js;
  // A promise that never resolves keeps the script open, so later change events can still be sent.
  EXPECT_NE(js.find("await new Promise(() => {});"), std::string::npos) << js;
  EXPECT_EQ(look_classes(), "hearth-on|");
}

TEST_F(ThemeTest, TheSystemsPreferenceAppliesAtOnceAndFollowsUntilTheUserPicks) {
  system_says(true);
  EXPECT_TRUE(theme->light.peek());
  EXPECT_EQ(body_class(), "light") << "light without any click";
  EXPECT_EQ(look_classes(), "|hearth-on");
  system_says(false);
  EXPECT_EQ(body_class(), "dark");
  EXPECT_FALSE(theme->chosen.peek());

  host.click(look_button("Light"));
  EXPECT_TRUE(theme->chosen.peek());
  EXPECT_EQ(body_class(), "light");
  system_says(false);
  system_says(true);
  // Ends on false, the opposite of the pick, so a theme still following the system would turn dark
  // here.
  system_says(false);
  EXPECT_TRUE(theme->light.peek()) << "the user's pick outweighs the system";
  EXPECT_EQ(body_class(), "light");

  host.click(look_button("Dark"));
  EXPECT_EQ(body_class(), "dark");
  EXPECT_TRUE(theme->chosen.peek()) << "a pick stays a pick";
}

TEST_F(ThemeTest, AClickOnTheLookThatIsOnChangesNothing) {
  // Counting scripts catches a needless repeat: setting dark again would leave body_class at
  // "dark".
  const size_t before = class_scripts();
  host.click(look_button("Dark"));
  EXPECT_FALSE(theme->chosen.peek());
  EXPECT_FALSE(theme->light.peek());
  EXPECT_EQ(class_scripts(), before);
  system_says(true);
  EXPECT_EQ(body_class(), "light") << "the system still counts";
  // Light is already on through the system, so this click isn't a pick either and the false that
  // follows still applies.
  host.click(look_button("Light"));
  EXPECT_FALSE(theme->chosen.peek());
  system_says(false);
  EXPECT_EQ(body_class(), "dark");
}

TEST(ThemeToggle, PicksTheOtherLookForGood) {
  Theme theme{ui::Signal<bool>(false), ui::Signal<bool>(false)};
  toggle_theme(theme);
  EXPECT_TRUE(theme.light.peek());
  EXPECT_TRUE(theme.chosen.peek());
  toggle_theme(theme);
  EXPECT_FALSE(theme.light.peek());
  EXPECT_TRUE(theme.chosen.peek());
}

TEST_F(ThemeTest, AnythingButABooleanEndsTheFollowingAndTheLookStays) {
  struct Case {
    const char* name;
    // A default json::Value is a null message, which differs from nullopt, where no message comes.
    std::optional<json::Value> message;  // none: the script ends
  };
  const Case cases[] = {
      {"a text", json::Value("light")},
      {"a number", json::Value(1)},
      {"null", json::Value()},
      {"an end", std::nullopt},
  };
  for (const Case& c : cases) {
    ui::TestHost other;
    std::optional<Theme> seen;
    g_theme = &seen;
    sonivera::testing::keep_running_scripts(other, "matchMedia");
    other.mount(ui::component(ThemeOwner));
    size_t index = 0;
    while (other.scripts()[index].find("matchMedia") == std::string::npos) ++index;
    other.script_sends(index, true);
    // Light has to be on first, as a look that stays dark couldn't be told from the starting one.
    ASSERT_TRUE(seen->light.peek()) << c.name;
    if (c.message)
      other.script_sends(index, *c.message);
    else
      other.script_ends(index);
    // Were the task still following, this would turn the look dark.
    other.script_sends(index, false);
    EXPECT_TRUE(seen->light.peek()) << c.name << ": the task has ended";
    EXPECT_FALSE(seen->chosen.peek()) << c.name;
  }
  g_theme = &theme;
}

}  // namespace
}  // namespace hearthframe
