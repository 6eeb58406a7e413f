// The desktop's light/dark choice reaching the page: the settings portal
// (a fake one on a private session bus) sets GTK's prefer-dark setting,
// which the web view's prefers-color-scheme follows.
#include "platform/system_color_scheme.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/session_bus.h"
#include "support/window_script.h"
#include "window_fixture.h"

namespace {

using namespace platform_testing;
using sonivera::testing::FakeSettingsPortal;
using sonivera::testing::PrivateSessionBus;

bool prefer_dark() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark;
}
void set_prefer_dark(bool dark) {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

struct ColorSchemeWindow : WindowTest {
  // "dark" or "light", as the page's media query has it.
  std::string page_scheme() {
    auto answer = eval("return window.matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';");
    return answer && answer->is_string() ? answer->as_string() : "<no answer>";
  }
  bool becomes(const std::string& scheme, bool dark) {
    return sonivera::testing::eventually_in(*window,
                                            [&] { return prefer_dark() == dark && page_scheme() == scheme; });
  }
  void TearDown() override {
    WindowTest::TearDown();
    if (gtk_settings_get_default()) set_prefer_dark(false);  // the next test starts from GTK's own value
  }
};

TEST_F(ColorSchemeWindow, ThePageFollowsGtksPreferDarkSettingBothWays) {
  open();
  ASSERT_TRUE(becomes("light", false)) << "GTK's own value, with no portal";
  set_prefer_dark(true);
  EXPECT_TRUE(becomes("dark", true));
  set_prefer_dark(false);
  EXPECT_TRUE(becomes("light", false));
}

void note_change(GObject*, GParamSpec*, gpointer values) {
  static_cast<std::vector<bool>*>(values)->push_back(prefer_dark());
}

TEST_F(ColorSchemeWindow, ThePortalsChoiceAndItsChangesSetGtksSetting) {
  PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().empty());
  FakeSettingsPortal portal(bus.address(), 1);
  ASSERT_TRUE(portal.serving());
  open();
  ASSERT_TRUE(becomes("dark", true)) << "the portal's dark at start";
  EXPECT_EQ(portal.reads(), 1);

  // Every value GTK's setting takes from here on, in order.
  std::vector<bool> values;
  const gulong watch = g_signal_connect(gtk_settings_get_default(), "notify::gtk-application-prefer-dark-theme",
                                        G_CALLBACK(note_change), &values);
  portal.send("org.freedesktop.appearance", "color-scheme", 2);
  portal.send("org.freedesktop.appearance", "accent-color", 1);
  portal.send("org.gnome.desktop.interface", "color-scheme", 1);
  portal.send("org.freedesktop.appearance", "color-scheme", 1);
  portal.send("org.freedesktop.appearance", "color-scheme", 0);  // no preference: GTK's own value
  portal.send("org.freedesktop.appearance", "color-scheme", 0);
  portal.send("org.freedesktop.appearance", "color-scheme", 1);
  portal.send("org.freedesktop.appearance", "color-scheme", 7);  // no value the portal defines
  portal.send("org.freedesktop.appearance", "color-scheme", 1);
  // The signals arrive in order: once the last one is applied, all are.
  const std::vector<bool> want = {false, true, false, true, false, true};
  window->run_until([&] { return values.size() >= want.size(); }, 20s);
  g_signal_handler_disconnect(gtk_settings_get_default(), watch);
  EXPECT_EQ(values, want) << "other keys and namespaces change nothing";
  EXPECT_TRUE(becomes("dark", true));
}

TEST_F(ColorSchemeWindow, AWindowClosedBeforeThePortalAnswersIsLeftInPeace) {
  PrivateSessionBus bus;
  FakeSettingsPortal portal(bus.address(), 1);
  for (int i = 0; i < 3; ++i) {
    open();
    window.reset();  // the connection may still be under way
  }
  open();
  EXPECT_TRUE(becomes("dark", true));
  portal.change(2);
  EXPECT_TRUE(becomes("light", false)) << "the closed windows' callbacks did no harm";
}

}  // namespace
