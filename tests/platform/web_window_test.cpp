/*
 * Drives real web windows from both sides: scripts run in the page through eval, while xdotool
 * sends key presses and clicks through the X server. Handlers and coroutines record what arrives
 * in plain variables that the test then checks. The window's loop turns only while a test runs it,
 * so waits go through run_until or through helpers that are given the window. Covered are
 * rendering, navigation, links, keys, media requests, runtime tasks and the folder dialog.
 */
#include "platform/web_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "core/json_writer.h"
#include "support/window_script.h"
#include "support/x_windows.h"
#include "ui/runtime.h"
#include "window_fixture.h"

namespace {

using namespace platform_testing;
using namespace ui;
using sonivera::testing::run_beside;
using sonivera::testing::wait_for_window;
using sonivera::testing::windows_named;
using sonivera::testing::x_window_name;
using sonivera::testing::x_window_name_becomes;
namespace json = sonivera::json;

// Demo takes no arguments, so its handlers reach the running fixture through these two pointers.
// DemoWindow sets them before it mounts the page and clears them after the window is gone.
std::vector<KeyEvent>* g_keys = nullptr;
bool* g_focused = nullptr;

// Sets the flag SetUp waits for. A failed focus leaves it false, so the wait there times out
// instead of letting key tests type at an unfocused element.
Task<void> take_focus(Element e) {
  auto done = co_await e.focus();
  *g_focused = done.ok();
}

Node Demo() {
  // Matches Space with any modifiers; it is why the key test sees default_prevented on Space but
  // not on KeyA or KeyQ.
  std::vector<KeyRule> rules = {{{"Space"}, {}, Need::Any, Need::Any, Need::Any, true, false}};
  // A div can take the focus only with a tabindex, and key events reach its handler only while the
  // focus is in it.
  return div()
      .cls("app")
      .attr("tabindex", "0")
      .on_keydown(
          [](const KeyEvent& e) {
            // Modifier keys have key-down events of their own.
            static const std::string kModifiers[] = {"ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight"};
            // Without this filter, shift+a would put ShiftLeft before KeyA and shift the indexes
            // the key test relies on.
            if (std::find(std::begin(kModifiers), std::end(kModifiers), e.code) == std::end(kModifiers))
              g_keys->push_back(e);
          },
          rules)
      .on_mounted([](Element e) { spawn(take_focus(e)); })
      .children(el("h1").children("Demo & <page>"), el("p").cls("note").children("ready"));
}

struct DemoWindow : WindowTest {
  std::vector<KeyEvent> keys;
  bool focused = false;
  void SetUp() override {
    g_keys = &keys;
    g_focused = &focused;
    open();
    // A failed ASSERT inside open() returns from open() alone, so stop here before using a window
    // that may be null.
    if (HasFatalFailure()) return;
    window->mount(component(Demo));
    ASSERT_TRUE(window->run_until([&] { return focused; }, 20s)) << "the element did not take the focus";
  }
  void TearDown() override {
    // The window goes first, so no handler of its page can run once the pointers are null.
    WindowTest::TearDown();
    g_keys = nullptr;
    g_focused = nullptr;
  }
};

TEST_F(DemoWindow, RendersThePageAndReturnsTheValueOfAScript) {
  // The whole markup is compared: the heading's & and <page> must come out as escaped text, not as
  // an element.
  EXPECT_EQ(page_html(),
            "<div class=\"app\" tabindex=\"0\"><h1>Demo &amp; &lt;page&gt;</h1><p class=\"note\">ready</p></div>");
  auto answer = eval("return 6 * 7;");
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(json::write(*answer), "42");
  // An undefined name throws in the page, and eval must hand that back as an error whose text
  // still names the culprit.
  auto failed = eval("return missing_name;");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().text().find("missing_name"), std::string::npos) << failed.error().text();
}

TEST_F(DemoWindow, NothingReplacesThePage) {
  const char* attempts[] = {
      "window.location.href = 'sonivera://app/other.html'; return 1;",
      "window.location.reload(); return 1;",
      "const a = document.createElement('a'); a.href = 'about:blank'; a.click(); return 1;",
      "window.open('about:blank'); return 1;",
  };
  for (const char* js : attempts) {
    ASSERT_TRUE(eval(js)) << js;
    // The scripts return before a navigation they started could finish. The condition is never
    // true, so this turns the loop for the full 300 ms and gives a replacement time to show.
    window->run_until([] { return false; }, 300ms);
    auto still = eval("return document.querySelector('p.note') ? document.location.href : 'gone';");
    ASSERT_TRUE(still) << js << ": " << still.error().text();
    EXPECT_EQ(json::write(*still), "\"sonivera://app/index.html\"") << js;
  }
}

// A page of links, for what the window does with them.
Node Links() {
  return div().children(
      el("a").id("elsewhere").attr("href", "https://example.invalid/contact?app=A%20B&v=1").attr("target", "_blank")
          .style("display: block; width: 200px; height: 40px").children("new window"),
      el("a").id("here").attr("href", "https://example.invalid/here")
          .style("display: block; width: 200px; height: 40px").children("same window"),
      el("p").cls("note").children("ready"));
}

TEST_F(WindowTest, AClickedLinkForANewWindowGoesToTheApplicationAndThePageStays) {
  std::vector<std::string> handed;
  // Must be set before open(), which copies it into the window's configuration.
  on_new_window_link = [&](const std::string& uri) { handed.push_back(uri); };
  open();
  window->mount(component(Links));
  // The answer proves the mounted links are in the page, so the clicks below can measure them.
  ASSERT_TRUE(eval("return 1;"));
  auto click = [&](const char* id) {
    // Aims 20 pixels into the 200 by 40 link, relative to the window: a link at x 8, y 48 gives
    // "28 68".
    auto at = eval(std::string("const r = document.getElementById('") + id +
                   "').getBoundingClientRect(); return Math.round(r.x + 20) + ' ' + Math.round(r.y + 20);");
    ASSERT_TRUE(at && at->is_string());
    const std::string cmd = "xdotool mousemove --window " + std::to_string(window->native_id()) + " " +
                            at->as_string() + " click 1";
    ASSERT_EQ(run_beside(*window, cmd), 0) << "xdotool failed";
  };
  click("elsewhere");
  ASSERT_TRUE(window->run_until([&] { return !handed.empty(); }, 20s)) << "the link was not handed on";
  EXPECT_EQ(handed, std::vector<std::string>{"https://example.invalid/contact?app=A%20B&v=1"});

  // Neither this click nor the script's popup may be handed on. The second click on "elsewhere"
  // marks the end of the wait: an address handed on for either of them would take its place as
  // handed[1] and fail the comparison.
  click("here");
  // A script opening a window is no link the user clicked.
  ASSERT_TRUE(eval("window.open('https://example.invalid/popup'); return 1;"));
  click("elsewhere");
  ASSERT_TRUE(window->run_until([&] { return handed.size() == 2; }, 20s));
  EXPECT_EQ(handed[1], handed[0]) << "only the new-window links, each click once";
  auto still = eval("return document.querySelector('p.note') ? document.location.href : 'gone';");
  ASSERT_TRUE(still) << still.error().text();
  EXPECT_EQ(json::write(*still), "\"sonivera://app/index.html\"");
}

TEST_F(DemoWindow, TheWindowCarriesItsTitle) {
  // The dash lies outside Latin-1, so the name read back matches only if the title's encoding
  // survives the trip to the X server.
  window->set_title("Sonivera 0.1.67 \u2014 take 1.mp3");
  EXPECT_TRUE(x_window_name_becomes(*window, "Sonivera 0.1.67 \u2014 take 1.mp3")) << x_window_name(*window);
}

TEST_F(DemoWindow, RealKeyPressesReachTheHandlerWithCodeKeyAndModifiers) {
  unsigned long id = window->native_id();
  ASSERT_NE(id, 0u);
  // Sends five key-downs, Shift, A, Space, Control and Q, of which the handler keeps three.
  ASSERT_EQ(run_beside(*window, "xdotool windowfocus --sync " + std::to_string(id) + " key --delay 20 shift+a space ctrl+q"),
            0)
      << "xdotool failed";
  ASSERT_TRUE(window->run_until([&] { return keys.size() >= 3; }, 20s))
      << "only " << keys.size() << " key(s) reached the handler";
  EXPECT_EQ(keys[0].code, "KeyA");
  EXPECT_EQ(keys[0].key, "A");
  EXPECT_TRUE(keys[0].mods.shift);
  // Shift alone does not count as a command modifier; Control, checked below, does.
  EXPECT_FALSE(keys[0].mods.command());
  EXPECT_FALSE(keys[0].default_prevented);
  EXPECT_EQ(keys[1].code, "Space");
  EXPECT_TRUE(keys[1].default_prevented) << "the shortcut rule prevents the default in the page";
  EXPECT_EQ(keys[2].code, "KeyQ");
  EXPECT_TRUE(keys[2].mods.ctrl);
  EXPECT_TRUE(keys[2].mods.command());
  EXPECT_FALSE(keys[2].default_prevented);
}

TEST_F(WindowTest, MediaRequestsAreAnsweredWithTheirRanges) {
  open();
  auto media = std::make_shared<platform::MemoryMedia>();
  std::string bytes;
  // The letter depends on the offset, so a range cut at the wrong place shows: bytes 5-9 are
  // "fghij" and the last three are "fgh".
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>('a' + i % 26);
  media->add("clip.bin", "application/octet-stream", bytes);
  window->set_media_handler(media);
  struct Case {
    const char* name;
    // Both ends of a range are inclusive, so "bytes=5-9" asks for five bytes; "bytes=-3" asks for
    // the last three, from 199997 on.
    const char* range;  // nullptr: no Range header
    int status;
    std::string body;
    const char* content_range;
  };
  const Case cases[] = {
      {"a middle range", "bytes=5-9", 206, bytes.substr(5, 5), "bytes 5-9/200000"},
      {"an open range", "bytes=199990-", 206, bytes.substr(199990), "bytes 199990-199999/200000"},
      {"a suffix range", "bytes=-3", 206, bytes.substr(199997), "bytes 199997-199999/200000"},
      {"the whole file streamed", nullptr, 200, bytes, ""},
      {"beyond the end", "bytes=300000-", 416, "", "bytes */200000"},
  };
  for (const auto& c : cases) {
    std::string headers = c.range ? std::string("{Range: '") + c.range + "'}" : "{}";
    // The page sends back a length, a short body and a hash instead of 200000 characters. The hash
    // starts at 7 and takes h * 31 + code for each character, so "a" gives 217 + 97 = 314.
    auto answer = eval("const r = await fetch('/media/clip.bin', {headers: " + headers +
                       "});"
                       "const body = await r.text();"
                       "return {status: r.status, length: body.length, body: body.length < 100 ? body : body.slice(0, 10),"
                       " hash: Array.from(body).reduce((h, ch) => (h * 31 + ch.charCodeAt(0)) >>> 0, 7),"
                       " range: r.headers.get('Content-Range') || ''};");
    ASSERT_TRUE(answer) << c.name << ": " << answer.error().text();
    // The same hash as in the page: uint32_t wraps at 2^32 just as >>> 0 does there, so the two
    // agree for any length.
    uint32_t hash = 7;
    for (char ch : c.body) hash = hash * 31 + static_cast<unsigned char>(ch);
    EXPECT_EQ(answer->find("status")->as_number().as_double(), c.status) << c.name;
    EXPECT_EQ(answer->find("length")->as_number().as_double(), static_cast<double>(c.body.size())) << c.name;
    EXPECT_EQ(answer->find("hash")->as_number().as_double(), static_cast<double>(hash)) << c.name;
    EXPECT_EQ(answer->find("range")->as_string(), c.content_range) << c.name;
  }
  auto missing = eval("const r = await fetch('/media/none.bin'); return r.status;");
  ASSERT_TRUE(missing) << missing.error().text();
  EXPECT_EQ(json::write(*missing), "404");
}

TEST_F(WindowTest, AMediaRequestWithoutAThreadFailsAtOnce) {
  open();
  auto media = std::make_shared<platform::MemoryMedia>();
  media->add("clip.bin", "application/octet-stream", "abc");
  window->set_media_handler(media);
  platform::refuse_media_threads(true);
  // Unanswered, the fetch would hang until the script's wait gave up.
  auto refused = eval("try { await fetch('/media/clip.bin'); return 'answered'; } catch (e) { return 'failed'; }");
  // Switched back before the first ASSERT, which would leave the test on failure with threads
  // still refused for later ones.
  platform::refuse_media_threads(false);
  ASSERT_TRUE(refused) << refused.error().text();
  EXPECT_EQ(json::write(*refused), "\"failed\"");
  auto answered = eval("const r = await fetch('/media/clip.bin'); return await r.text();");
  ASSERT_TRUE(answered) << answered.error().text();
  EXPECT_EQ(json::write(*answered), "\"abc\"") << "the next request has its thread";
}

}  // namespace

namespace {

// Logs one entry after each way back to the loop: a timer, a blocking job's result, and a post
// from a foreign thread. That thread only posts; it doesn't touch the log itself, which has no
// lock.
Task<void> background_work(std::vector<std::string>* log, Poster poster) {
  co_await sleep_for(std::chrono::milliseconds(30));
  log->push_back("timer");
  int v = co_await blocking([] { return 7; });
  log->push_back("blocking:" + std::to_string(v));
  // The poster is captured by value because the detached thread may outlive this coroutine. The
  // log is only pointed at, so it must last until "posted" is in it.
  std::thread([poster, log] { poster.post([log] { log->push_back("posted"); }); }).detach();
}

TEST_F(WindowTest, TimersBlockingJobsAndPostsRunOnTheWindowsLoop) {
  open();
  std::vector<std::string> log;
  // Neither spawn nor poster() is told which window it is for, so both are called inside with() on
  // this window's runtime.
  window->runtime().with([&] { spawn(background_work(&log, poster())); });
  window->wake();
  ASSERT_TRUE(window->run_until([&] { return log.size() == 3; }, 20s)) << log.size();
  EXPECT_EQ(log, (std::vector<std::string>{"timer", "blocking:7", "posted"}));
}

// The outer optional says whether the dialog has answered, the inner one whether a folder was
// chosen. A cancel therefore leaves the outer one filled and the inner one empty.
Task<void> pick(platform::WebWindow* window, std::optional<std::optional<std::filesystem::path>>* out) {
  out->emplace(co_await platform::choose_folder(*window, "Open a folder of recordings"));
}

// Must match the title given in pick(); the anchors keep out windows that merely contain it.
constexpr const char* kDialog = "^Open a folder of recordings$";

// The dialog's window, once mapped (GTK names it before it maps it, and the
// focus can only be given to a window on the screen), while the loop that
// maps it turns.
std::optional<std::string> shown_dialog(platform::WebWindow& window) {
  return wait_for_window(kDialog, [&] { window.run_until([] { return false; }, 20ms); });
}

// A real Escape typed at the focused dialog, through the server. (A key
// sent to the dialog's window itself, as xdotool does after a search, fails
// on its release: the press has closed the dialog.)
int cancel_dialog(platform::WebWindow& window, const std::string& dialog) {
  return run_beside(window, "xdotool windowfocus --sync " + dialog + " key Escape");
}

TEST_F(WindowTest, TheFolderDialogDoesNotBlockAndReportsACancel) {
  open();
  std::optional<std::optional<std::filesystem::path>> chosen;
  // Returns with the dialog still unanswered; the test then goes on turning the loop itself, which
  // a blocking dialog would prevent.
  window->runtime().with([&] { spawn(pick(window.get(), &chosen)); });
  window->wake();
  auto dialog = shown_dialog(*window);
  ASSERT_TRUE(dialog) << "the dialog did not appear";
  ASSERT_EQ(cancel_dialog(*window, *dialog), 0) << "xdotool failed";
  ASSERT_TRUE(window->run_until([&] { return chosen.has_value(); }, 20s)) << "the dialog gave no answer";
  EXPECT_FALSE(chosen->has_value()) << "a cancelled dialog chooses nothing";
}

}  // namespace

namespace {

// A folder dialog that is still open when its window goes must go with it:
// answering it afterwards would reach into the window's freed runtime.
TEST_F(WindowTest, AFolderDialogOpenWhenItsWindowGoesClosesWithIt) {
  open();
  std::optional<std::optional<std::filesystem::path>> chosen;
  window->runtime().with([&] { spawn(pick(window.get(), &chosen)); });
  window->wake();
  ASSERT_TRUE(shown_dialog(*window)) << "the dialog did not appear";

  window.reset();
  // A second window gives the test a loop to turn and something for cancel_dialog to run beside.
  open("Another window");
  const auto left = windows_named(kDialog, false);
  EXPECT_TRUE(left.empty()) << "the dialog outlived its window";
  // Answers a dialog that was left behind and turns the loop for 500 ms, so that its callback runs
  // within this test rather than during a later one.
  if (!left.empty()) {
    cancel_dialog(*window, left.front());
    window->run_until([] { return false; }, 500ms);
  }
  // Still unset: closing the window must not count as an answer, not even as a cancel.
  EXPECT_FALSE(chosen.has_value());
}

}  // namespace
