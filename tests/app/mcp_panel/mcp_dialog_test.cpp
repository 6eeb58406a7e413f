/*
 * Checks the window that tells the user how to connect an agent: it shows its introduction and
 * example request once app.mcp_open is set, and closing it clears that flag and returns the focus
 * to the app. The fixture mounts the whole app in a test host, and open() sets the flag and lets
 * the interface settle before the tests look at the HTML.
 */
#include "app/mcp_panel/mcp_dialog.h"

#include <gtest/gtest.h>

#include <string>

#include "app/hearth/app_identity.h"
#include "app/state.h"
#include "hearthframe/http/http.h"
#include "support/env_var.h"
#include "support/fake_window_port.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "ui/test_host.h"

namespace sonivera {
namespace {

using testing::EnvVar;
using testing::TempDir;

// 123 bytes, with typographic quotation marks and apostrophe.
const std::string kExample =
    "\xE2\x80\x9CWhat\xE2\x80\x99s in my recordings folder?\xE2\x80\x9D, or \xE2\x80\x9CSplit live.mp3, name the "
    "tracks from this setlist and export them as MP3.\xE2\x80\x9D";

// The order of members matters: home exists before the variable that points into it, host and port
// before their binding, and the app comes last, created with the configuration folder already
// redirected.
struct McpDialogTest : ::testing::Test {
  TempDir home;
  EnvVar config{"XDG_CONFIG_HOME", (home / "config").c_str()};
  ui::TestHost host;
  testing::FakeWindowPort port;
  platform::WindowPortBinding bound{host.runtime(), port};
  App app = App::create(testing::null_output_workers(testing::no_scans()));

  void SetUp() override {
    hearthframe::set_app_identity(sonivera_identity());
    host.mount(testing::root_with(app));
  }
  void open() {
    // Set inside the runtime's context; settle() then lets the change reach the page, without
    // which the queries would see the closed state.
    host.runtime().with([&] { app.mcp_open.set(true); });
    host.settle();
  }
};

TEST_F(McpDialogTest, ShowsTheIntroAndTheExampleRequest) {
  // Guards the escaped bytes above: a slip in them fails here instead of as a text missing from
  // the page.
  ASSERT_EQ(kExample.size(), 123u);
  EXPECT_FALSE(host.find(".hearth-connect-window")) << "closed";
  open();
  ASSERT_TRUE(host.find(".hearth-connect-window"));
  const std::string html = host.html();
  EXPECT_NE(html.find("<p>Ask Claude to split your recordings: find the tracks, confirm or move splits, name the "
                      "tracks from a tracklist, leave out the talk between songs, export, or download a recording "
                      "from a link. It edits the same cutlists as this window, and what it changes shows up here "
                      "within a second.</p>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("Ask: " + kExample), std::string::npos) << html;
}

TEST_F(McpDialogTest, ItsCloseClearsTheFlagAndGivesTheFocusBack) {
  open();
  // An element that is not found gives 0, so the assertion stops the test before a click on
  // nothing.
  const uint32_t close = host.find(".hearth-connect-window button[title=Close]");
  ASSERT_TRUE(close) << host.html();
  host.click(close);
  EXPECT_FALSE(app.mcp_open.peek());
  EXPECT_FALSE(host.find(".hearth-connect-window"));
  EXPECT_EQ(host.focused(), host.find(".app"));
}

}  // namespace
}  // namespace sonivera
