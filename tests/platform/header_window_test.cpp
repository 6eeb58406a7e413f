// The header's stylesheet in the real engine: the height it gives the
// page's layouts, with and without a toolbar.
#include <gtest/gtest.h>

#include "hearthframe/ui/header/header.h"
#include "ui/reactive.h"
#include "window_fixture.h"

namespace {

using namespace platform_testing;

// Bars takes no arguments, so the signal reaches it through this pointer, which must be set before
// the mount.
ui::Signal<bool>* g_toolbar = nullptr;

ui::Node Bars() {
  return ui::fragment({
      ui::component(hearthframe::Header, hearthframe::HeaderProps{.on_settings = [] {}}),
      g_toolbar->read() ? ui::component(hearthframe::Toolbar, hearthframe::ToolbarProps{ui::span()}) : ui::Node(),
      ui::div().id("probe").style("height: var(--hearth-header-h)"),
  });
}

TEST_F(WindowTest, TheHeaderHeightCountsTheToolbarWhileThePageHoldsOne) {
  ui::Signal<bool> toolbar(true);
  g_toolbar = &toolbar;
  open();
  window->mount(ui::component(Bars));
  // The probe's height resolves the variable to pixels: 44 for the header plus 38 for the toolbar
  // is 82, and 44 alone once the toolbar is gone.
  const std::string height = "return document.getElementById('probe').getBoundingClientRect().height;";
  auto with = eval(height);
  ASSERT_TRUE(with) << with.error().text();
  EXPECT_EQ(with->as_number().as_double(), 82.0);
  auto bars = eval("return document.querySelector('.hearth-header').getBoundingClientRect().height + ' ' + "
                   "document.querySelector('.hearth-toolbar').getBoundingClientRect().height;");
  ASSERT_TRUE(bars);
  EXPECT_EQ(bars->as_string(), "44 38");

  // The signal is set inside the window's runtime and the window then woken, so that the change
  // reaches the page before the next height is read.
  window->runtime().with([&] { toolbar.set(false); });
  window->wake();
  auto without = eval(height);
  ASSERT_TRUE(without) << without.error().text();
  EXPECT_EQ(without->as_number().as_double(), 44.0);

  window->runtime().with([&] { toolbar.set(true); });
  window->wake();
  auto again = eval(height);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->as_number().as_double(), 82.0);
  // The window goes first, as its mounted tree reads the local `toolbar` through the pointer.
  window.reset();
  g_toolbar = nullptr;
}

}  // namespace
