/*
 * Tests use_escape, which puts a keydown listener on the page for a component and takes it off
 * when the component goes. TwoModals shows up to two Modal components as the signals in Page say,
 * and an Escape press raises that window's counter. The tests read the listeners' names and
 * removals from the host's script list, and script_sends takes the place of the key.
 */
#include "hearthframe/ui/escape/escape.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "support/running_scripts.h"
#include "ui/reactive.h"
#include "ui/runtime.h"
#include "ui/test_host.h"

namespace hearthframe {
namespace {


struct ModalProps {
  int which = 0;
  ui::Signal<int> closes;
  ui::Signal<int> renders;  // a render the test can ask for
  bool operator==(const ModalProps&) const = default;
};

ui::Node Modal(const ModalProps& p) {
  // The signal is captured by value, yet the test sees the new count in Page, because copies of a
  // signal share one value.
  use_escape([closes = p.closes] { closes.set(closes.peek() + 1); });
  (void)p.renders.read();
  return ui::div().cls("modal-" + std::to_string(p.which));
}

struct Page {
  ui::Signal<bool> first_open{true};
  ui::Signal<bool> second_open{false};
  ui::Signal<int> first_closes{0}, second_closes{0}, renders{0};
};
// TwoModals has no props and finds its signals here, so this must be set before the mount calls
// it.
Page* g_page = nullptr;

// The keys tie each Modal to its window and not to its place, so the second stays itself when the
// first leaves the list.
ui::Node TwoModals() {
  std::vector<ui::Node> shown;
  if (g_page->first_open.read())
    shown.push_back(ui::component(Modal, ModalProps{1, g_page->first_closes, g_page->renders}).key("1"));
  if (g_page->second_open.read())
    shown.push_back(ui::component(Modal, ModalProps{2, g_page->second_closes, g_page->renders}).key("2"));
  return ui::div().children(std::move(shown));
}

// Has to match the script to the letter, as count_of compares whole scripts.
std::string removal_of(const std::string& name) {
  return "if (window." + name + ") { window.removeEventListener('keydown', window." + name + "); delete window." +
         name + "; }";
}

struct EscapeTest : ::testing::Test {
  ui::TestHost host;
  Page page;

  void SetUp() override {
    g_page = &page;
    sonivera::testing::keep_running_scripts(host, "addEventListener('keydown'");
    host.mount(ui::component(TwoModals));
  }
  void TearDown() override { g_page = nullptr; }

  // The listeners put on the page so far: the script's index and its name.
  struct Watch {
    size_t index;
    std::string name;
  };
  // The scripts of closed windows stay in the list, so this counts openings, not live listeners.
  std::vector<Watch> watches() const {
    std::vector<Watch> out;
    for (size_t i = 0; i < host.scripts().size(); ++i) {
      const std::string& js = host.scripts()[i];
      if (js.find("addEventListener('keydown'") == std::string::npos) continue;
      const size_t at = js.find("_hearthEscape");
      // The prefix has 13 characters; the digits after it belong to the name.
      size_t end = at + 13;
      while (end < js.size() && std::isdigit(static_cast<unsigned char>(js[end]))) ++end;
      out.push_back({i, js.substr(at, end - at)});
    }
    return out;
  }
  size_t count_of(const std::string& js) const {
    size_t n = 0;
    for (const std::string& s : host.scripts()) n += s == js;
    return n;
  }
  void press_escape(const Watch& w) { host.script_sends(w.index, true); }
};

TEST_F(EscapeTest, ThePageListenerReplacesALeftoverOneAndReportsOnlyEscape) {
  const auto w = watches();
  ASSERT_EQ(w.size(), 1u);
  const std::string& n = w[0].name;
  ASSERT_GT(n.size(), 13u) << "a number follows the prefix";
  const std::string& js = host.scripts()[w[0].index];
  // The function is stored on window under its name because removeEventListener needs the very
  // function that was added.
  EXPECT_NE(js.find("if (window." + n + ") window.removeEventListener('keydown', window." + n + ");"),
            std::string::npos)
      << js;
  EXPECT_NE(js.find("window." + n + " = (e) => { if (e.key === 'Escape') send(true); };"), std::string::npos) << js;
  EXPECT_NE(js.find("window.addEventListener('keydown', window." + n + ");"), std::string::npos) << js;
}

TEST_F(EscapeTest, EachPressCallsOnCloseOnceAndRendersDrawNoNewName) {
  const auto w = watches();
  ASSERT_EQ(w.size(), 1u);
  press_escape(w[0]);
  EXPECT_EQ(page.first_closes.peek(), 1);
  press_escape(w[0]);
  EXPECT_EQ(page.first_closes.peek(), 2);
  page.renders.set(1);
  host.settle();
  EXPECT_EQ(watches().size(), 1u) << "one listener for the component's whole life";
}

TEST_F(EscapeTest, TwoWindowsHaveTheirOwnListenersAndClosingOneRemovesOnlyItsOwn) {
  page.second_open.set(true);
  host.settle();
  auto w = watches();
  ASSERT_EQ(w.size(), 2u);
  // The first number is read and not assumed, since other tests in the process may have used some.
  const int n = std::stoi(w[0].name.substr(13));
  EXPECT_EQ(w[1].name, "_hearthEscape" + std::to_string(n + 1));

  press_escape(w[1]);
  EXPECT_EQ(page.second_closes.peek(), 1);
  EXPECT_EQ(page.first_closes.peek(), 0);

  page.first_open.set(false);
  host.settle();
  EXPECT_EQ(count_of(removal_of(w[0].name)), 1u);
  EXPECT_EQ(count_of(removal_of(w[1].name)), 0u);
  // The old index is still valid, so a late message from the removed listener can be played.
  press_escape(w[0]);
  EXPECT_EQ(page.first_closes.peek(), 0) << "a removed window hears nothing";
  press_escape(w[1]);
  EXPECT_EQ(page.second_closes.peek(), 2);

  page.first_open.set(true);
  host.settle();
  w = watches();
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[2].name, "_hearthEscape" + std::to_string(n + 2)) << "a third opening takes a new number";
}

}  // namespace
}  // namespace hearthframe
