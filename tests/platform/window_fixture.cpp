#include "window_fixture.h"

#include <cstdlib>

#include "support/gtk_leak_suppressions.h"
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

[[maybe_unused]] auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

// Sends the script when the task starts, after the flush a state change
// scheduled before it.
ui::Task<void> store(std::string js, std::optional<sonivera::Result<sonivera::json::Value>>* out) {
  out->emplace(co_await ui::eval(std::move(js)));
}

}  // namespace

sonivera::Result<sonivera::json::Value> WindowTest::eval(const std::string& js) {
  std::optional<sonivera::Result<sonivera::json::Value>> out;
  window->runtime().with([&] { ui::spawn(store(js, &out)); });
  window->wake();
  if (!window->run_until([&] { return out.has_value(); }, 20s)) return sonivera::Error("the page did not answer");
  return std::move(*out);
}

std::string WindowTest::page_html() {
  auto html = eval("return window.__sv.html();");
  if (!html || !html->is_string()) return "<no answer>";
  return html->as_string();
}

}  // namespace platform_testing
