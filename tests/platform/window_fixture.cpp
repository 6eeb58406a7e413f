/*
 * Starts one X display for the whole test program and implements the fixture's page and input
 * helpers. The display comes up before the first test and stops after the last; the helpers pass
 * the fixture's window to shared functions, so open() must have succeeded first.
 */
#include "window_fixture.h"

#include <cstdlib>

#include "support/gtk_leak_suppressions.h"
#include "support/window_script.h"
#include "support/xvfb.h"
#include "ui/runtime.h"

namespace platform_testing {
namespace {

class DisplayEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    // Dialogs store their settings; with no session bus, keep them in memory.
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ASSERT_TRUE(display_.start()) << "no X display for the window tests";
  }
  void TearDown() override { display_.stop(); }

 private:
  sonivera::testing::XvfbDisplay display_;
};

// Registered during static initialisation, before the tests run; GoogleTest takes ownership and
// deletes the object.
[[maybe_unused]] auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

}  // namespace

sonivera::Result<sonivera::json::Value> WindowTest::eval(const std::string& js) {
  return sonivera::testing::eval_in(*window, js);
}

std::string WindowTest::page_html() { return sonivera::testing::page_html_of(*window); }

std::string WindowTest::id() const { return std::to_string(window->native_id()); }

std::string WindowTest::text(const std::string& js) {
  // Takes a bare expression, since it is wrapped in a return: "1 + 1" becomes "return 1 + 1;".
  return sonivera::testing::answer_text(*window, "return " + js + ";");
}

bool WindowTest::page_becomes(const std::string& js) {
  return sonivera::testing::page_becomes(*window, "return " + js + ";");
}

int WindowTest::xdotool(const std::string& args) {
  return sonivera::testing::run_beside(*window, "xdotool " + args);
}

}  // namespace platform_testing
