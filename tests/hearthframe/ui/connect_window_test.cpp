/*
 * Tests the window that tells a user how to connect Claude and Codex to the running program.
 * ConnectWindow is mounted on a TestHost, its HTML is compared with text built by the small
 * helpers, and clicks and script messages are sent to it. Copying and listening for Escape happen
 * in page scripts, so the tests look at the host's script list: a copy adds one script, and the
 * Escape script reports back through script_sends. The name comes from the process-wide identity,
 * so the tests that depend on it run in their own process.
 */
#include "hearthframe/ui/connect/connect_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hearthframe/http/http.h"
#include "hearthframe/mcp/connect_snippets.h"
#include "support/env_var.h"
#include "support/fake_program.h"
#include "support/own_process.h"
#include "support/running_scripts.h"
#include "support/temp_dir.h"
#include "ui/test_host.h"

namespace hearthframe {
namespace {

namespace fs = std::filesystem;
using sonivera::testing::EnvVar;
using sonivera::testing::FakePrograms;
using sonivera::testing::in_own_process;
using sonivera::testing::TempDir;

const AppIdentity kSonivera{"sonivera", "Sonivera", "0.1.67", "verbolan", nullptr};
// Part of the Escape listener's script. It is handed to keep_running_scripts and also finds that
// script in the host's list.
constexpr const char* kEscapeMarker = "addEventListener('keydown'";

// Text as the test host writes it between tags.
std::string html_text(const std::string& text) {
  std::string out;
  // Each byte is looked at once, so the "&" written for a "<" is not escaped again, and UTF-8
  // characters pass unchanged. Quotes are left alone, as the JSON snippet has many of them between
  // its tags.
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// Escapes the code but not the label.
std::string snippet_html(const std::string& code, const char* label = "Copy") {
  return "<div class=\"hearth-connect-snippet\"><pre>" + html_text(code) +
         "</pre><button class=\"hearth-connect-copy\">" + label + "</button></div>";
}

// heading and content go in as they are, so callers must pass finished markup.
std::string step_html(const char* number, const std::string& heading, const std::string& content) {
  return "<div class=\"hearth-connect-step\"><h3><span class=\"hearth-connect-num\">" + std::string(number) +
         "</span>" + heading + "</h3>" + content + "</div>";
}

std::string hint_html(const std::string& content) { return "<p class=\"hearth-modal-hint\">" + content + "</p>"; }

TEST(ConnectWindow, ShowsTheFourStepsWithTheRunningProgramsSnippets) {
  in_own_process([] {
    set_app_identity(kSonivera);
    // The expected snippets come from the library's own function, because the program's path
    // differs between machines. This test therefore checks where they stand and how they are
    // escaped, not their wording.
    const mcp::ConnectSnippets s = mcp::snippets_for_current_exe("sonivera");
    ui::TestHost host;
    // Has to come before the mount, which already puts the Escape script on the page.
    sonivera::testing::keep_running_scripts(host, kEscapeMarker);
    // Each text prop is different, so the comparison shows where it lands: intro and extra above
    // the steps, prompt after "Ask: " in step 4, and note ahead of the fixed closing text.
    host.mount(ui::component(ConnectWindow, ConnectWindowProps{.extra = ui::div().cls("mine").children("Extra"),
                                                               .intro = "Ask Claude to split your recordings.",
                                                               .prompt = "“Split live.mp3”, or “Name them”",
                                                               .note = "Needs 0.1.67.",
                                                               .on_close = [] {}}));
    const uint32_t head = host.find(".hearth-modal-window .hearth-modal-head");
    EXPECT_EQ(host.html(head),
              "<div class=\"hearth-modal-head\"><h2>Use Sonivera from Claude or Codex</h2>"
              "<button class=\"hearth-modal-close\" title=\"Close\">×</button></div>");
    // The body is compared in one piece, so an element added, lost or moved anywhere in it fails
    // the test.
    const std::string body =
        "<div class=\"hearth-modal-body\"><p>Ask Claude to split your recordings.</p>"
        "<div class=\"mine\">Extra</div>" +
        step_html("1", "Claude Desktop – Chat",
                  hint_html("Open Claude’s config file, paste this in and save, then quit Claude completely and open "
                            "it again. Sonivera then shows under Connectors. If the file already has an "
                            "<code>mcpServers</code> section, add just the <code>sonivera</code> entry to it.") +
                      snippet_html(s.json) +
                      hint_html("The file: ~/.config/Claude/claude_desktop_config.json <button "
                                "class=\"hearth-connect-copy\">Open config file</button>")) +
        step_html("2", "Claude Code – terminal and the desktop app’s Code tab",
                  hint_html("Run this once in a terminal. It connects the claude command and the Code tab, not the "
                            "Chat side above. If it says the server already exists, it is already connected there.") +
                      snippet_html(s.claude)) +
        step_html("3", "Codex", hint_html("Run this once in a terminal:") + snippet_html(s.codex)) +
        step_html("4", "Try it", hint_html("Ask: “Split live.mp3”, or “Name them”")) +
        "<p class=\"hearth-modal-hint hearth-connect-note\">Needs 0.1.67. Claude in the browser (https://claude.ai) "
        "can’t use this: it only connects to servers on the internet, and Sonivera runs on your computer. Any other "
        "app that speaks MCP can, with the same command: <code>" +
        html_text(s.exe) + " mcp</code></p></div>";
    EXPECT_EQ(host.html(host.find(".hearth-modal-window .hearth-modal-body")), body);
    EXPECT_EQ(host.attr(host.find(".hearth-modal-backdrop div"), "class"), "hearth-modal-window hearth-connect-window");
    // rfind from position 0 can match only at the very start, which makes this a starts-with test.
    EXPECT_EQ(host.html().rfind("<style>", 0), 0u) << "the stylesheets come first";
  });
}

TEST(ConnectWindow, WithoutAnIdentityTheNameAndTheServerNameAreEmpty) {
  in_own_process([] {
    ui::TestHost host;
    sonivera::testing::keep_running_scripts(host, kEscapeMarker);
    host.mount(ui::component(ConnectWindow, ConnectWindowProps{}));
    // The empty name leaves two spaces between "Use" and "from".
    EXPECT_EQ(host.text(host.find(".hearth-modal-head h2")), "Use  from Claude or Codex");
    // Both code elements are in step 1: "mcpServers", then the server name. The command in the
    // closing note stands outside the steps, so this selector does not find it.
    const auto codes = host.find_all(".hearth-connect-step code");
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(host.text(codes[1]), "");
    EXPECT_EQ(host.text(host.find(".hearth-connect-snippet pre")), mcp::snippets_for_current_exe("").json);
    EXPECT_EQ(host.text(host.find(".hearth-connect-note")).find("Needs"), std::string::npos) << "no note";
  });
}

// Mounts a window with no prop but on_close and counts the calls, so a test can tell one close
// from two.
struct ConnectWindowTest : ::testing::Test {
  ui::TestHost host;
  int closes = 0;

  void SetUp() override {
    sonivera::testing::keep_running_scripts(host, kEscapeMarker);
    host.mount(ui::component(ConnectWindow, ConnectWindowProps{.on_close = [this] { ++closes; }}));
  }
  // Labels in page order: JSON, Claude Code, Codex. The selector goes by the snippet because the
  // "Open config file" button has the same class as the copy buttons.
  std::vector<std::string> copy_labels() const {
    std::vector<std::string> labels;
    for (uint32_t button : host.find_all(".hearth-connect-snippet button")) labels.push_back(host.text(button));
    return labels;
  }
  // The index is what script_sends takes. ASSERT macros return without a value and can't be used
  // in a function with a result, so a miss is noted with ADD_FAILURE and 0 is returned.
  size_t escape_script() const {
    for (size_t i = 0; i < host.scripts().size(); ++i)
      if (host.scripts()[i].find(kEscapeMarker) != std::string::npos) return i;
    ADD_FAILURE() << "no Escape listener";
    return 0;
  }
};

TEST_F(ConnectWindowTest, EachSnippetTurnsCopiedOnItsOwnAndStaysSo) {
  using Labels = std::vector<std::string>;
  EXPECT_EQ(copy_labels(), (Labels{"Copy", "Copy", "Copy"}));
  const auto buttons = host.find_all(".hearth-connect-snippet button");
  const auto codes = host.find_all(".hearth-connect-snippet pre");
  // Mounting has run scripts of its own, so copies are counted from this number on.
  const size_t scripts = host.scripts().size();
  host.click(buttons[1]);
  EXPECT_EQ(copy_labels(), (Labels{"Copy", "Copied ✓", "Copy"}));
  ASSERT_EQ(host.scripts().size(), scripts + 1);
  EXPECT_EQ(host.scripts().back(), copy_script(host.text(codes[1])));
  // The label of this snippet has nothing left to change to, so only the number of scripts can
  // show the second copy.
  host.click(buttons[1]);
  host.click(buttons[2]);
  EXPECT_EQ(copy_labels(), (Labels{"Copy", "Copied ✓", "Copied ✓"}));
  EXPECT_EQ(host.scripts().size(), scripts + 3) << "every click copies";
  EXPECT_EQ(host.scripts().back(), copy_script(host.text(codes[2])));
  host.click(host.find(".hearth-modal-hint button"));  // a render for another reason
  EXPECT_EQ(copy_labels(), (Labels{"Copy", "Copied ✓", "Copied ✓"}));
  EXPECT_EQ(closes, 0);
}

TEST_F(ConnectWindowTest, EscapeTheBackdropAndTheCloseButtonEachCloseOnceAClickInsideNothing) {
  // These elements lie inside the backdrop, and a click on the backdrop closes the window. A click
  // on them must not count as one on it.
  for (const char* inside : {".hearth-modal-window", ".hearth-modal-head h2", ".hearth-connect-note code",
                             ".hearth-connect-snippet pre", ".hearth-connect-num"})
    host.click(host.find(inside));
  EXPECT_EQ(closes, 0);
  host.click(host.find(".hearth-modal-backdrop"));
  EXPECT_EQ(closes, 1);
  // The button is inside the backdrop too; a count of 2 and not 3 shows that one click closes
  // once.
  host.click(host.find(".hearth-modal-close"));
  EXPECT_EQ(closes, 2);
  // Sends the value the page's listener sends on Escape, then settles so that the window has
  // handled it before the count is read.
  host.script_sends(escape_script(), true);
  host.settle();
  EXPECT_EQ(closes, 3);
}

// Quote, backslash, newline and the control byte are escaped, while ’ stays as it is. The script
// falls back to a temporary textarea when navigator.clipboard is missing or refuses. Its outer
// braces keep the constants local, so a second copy does not declare them again.
TEST(CopyScript, CarriesTheCodeAsAJsonStringLiteral) {
  EXPECT_EQ(copy_script("a\"b\\c\n\x01 ’"),
            "{const t=\"a\\\"b\\\\c\\n\\u0001 ’\";const fallback=()=>{const a=document.createElement('textarea');"
            "a.value=t;document.body.appendChild(a);a.select();document.execCommand('copy');a.remove();};"
            "if(navigator.clipboard){navigator.clipboard.writeText(t).catch(fallback);}else{fallback();}}");
}

TEST(ConnectWindow, AFailedOpenConfigFileMessageStaysUntilALaterSuccess) {
  TempDir home;
  FakePrograms fakes;
  fakes.add("gio");
  // nullptr unsets the variable. With neither of these two there is no folder to start from, which
  // brings about the failure.
  EnvVar no_config("XDG_CONFIG_HOME", nullptr);
  EnvVar no_home("HOME", nullptr);
  ui::TestHost host;
  sonivera::testing::keep_running_scripts(host, kEscapeMarker);
  host.mount(ui::component(ConnectWindow, ConnectWindowProps{}));
  // Without a message the four steps hold 2 + 1 + 1 + 1 = 5 hints. A sixth is the message, third
  // in page order after the two of step 1; otherwise the result is empty.
  const auto error_line = [&] {
    std::vector<std::string> texts;
    for (uint32_t hint : host.find_all(".hearth-connect-step p.hearth-modal-hint")) texts.push_back(host.text(hint));
    // Step 1 holds the instructions, the file line and, after a failure, the message.
    return texts.size() == 6 ? texts[2] : std::string();
  };
  const uint32_t open = host.find(".hearth-modal-hint button.hearth-connect-copy");
  ASSERT_EQ(host.text(open), "Open config file");
  host.click(open);
  EXPECT_EQ(error_line(), "Couldn't find your home folder.");
  host.click(host.find(".hearth-connect-snippet button"));
  EXPECT_EQ(error_line(), "Couldn't find your home folder.") << "it stays";
  EXPECT_TRUE(host.find(".hearth-modal-window")) << "the window stays open";

  // HOME is still unset, so this variable alone is enough to find the file.
  EnvVar config("XDG_CONFIG_HOME", home.path().c_str());
  host.click(host.find(".hearth-modal-hint button.hearth-connect-copy"));
  // The file is opened with "gio open". The fake program receives the call, and its arguments show
  // the path built from the new folder.
  EXPECT_EQ(fakes.next().args, (std::vector<std::string>{"open", (home / "Claude/claude_desktop_config.json").string()}));
  EXPECT_EQ(error_line(), "") << "a success clears it";
}

}  // namespace
}  // namespace hearthframe
