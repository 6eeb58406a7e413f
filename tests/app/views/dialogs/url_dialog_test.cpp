/*
 * Drives the dialog that asks for a link to download, in a fully mounted window on a test host
 * without a real display. App state and markup are checked against each other: app.url_text holds
 * a string while the dialog is open and nullopt once it is closed, and typing, clicks and keys are
 * sent to nodes looked up at that moment. Each test opens the dialog through open_url_dialog and
 * then reads back the text, the chosen kind, the banner's message or the focus. The home folder is
 * redirected before the app is created, so the download folder named in the dialog lies in a
 * temporary one.
 */
#include "app/views/dialogs/url_dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "app/download.h"
#include "app/download/run_ytdlp.h"
#include "app/state.h"
#include "core/error.h"
#include "support/env_var.h"
#include "support/fake_window_port.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "ui/test_host.h"

namespace sonivera {
namespace {

using testing::EnvVar;
using testing::TempDir;

const std::string kNotALink = "That doesn't look like a link (it should start with https://)";
// The common ending of both descriptions; the sentence before it depends on whether audio or video
// is chosen.
const std::string kSites =
    "Works with YouTube and most other video sites. The first time, the downloader (yt-dlp, about 75 MB) is set up "
    "automatically.";

ui::KeyEvent key(const char* name) {
  ui::KeyEvent e;
  e.key = name;
  return e;
}

// The whole window, so that closing gives the focus back to its main
// element; a home of its own, so the download folder is known.
struct UrlDialogTest : ::testing::Test {
  // Declared first because both variables below take their value from its path, and `app` comes
  // last so that it is created with them already set. XDG_CONFIG_HOME needs its own value: where
  // it is set, it takes precedence over the .config folder in HOME.
  TempDir home;
  EnvVar home_var{"HOME", home.path().c_str()};
  EnvVar config{"XDG_CONFIG_HOME", (home / "config").c_str()};
  ui::TestHost host;
  testing::FakeWindowPort port;
  platform::WindowPortBinding bound{host.runtime(), port};
  App app = App::create(testing::null_output_workers(testing::no_scans()));

  void SetUp() override { host.mount(testing::root_with(app)); }

  void open() {
    // The call comes from outside an event handler, so it has to enter the host's runtime itself
    // before it touches the app's state.
    host.runtime().with([&] { open_url_dialog(app); });
    host.settle();
  }
  uint32_t field() const { return host.find(".modal-body input.url"); }
  uint32_t download_button() const { return host.find(".modal-actions button.primary"); }
  // Puts label and class of the kind buttons in one string, with a space after each: "Audio:on
  // Video: " means that Audio is chosen and Video has an empty class. A missing class attribute
  // would show as "-".
  std::string kind_classes() const {
    std::string out;
    for (uint32_t b : host.find_all(".segmented button")) out += host.text(b) + ":" + host.attr(b, "class").value_or("-") + " ";
    return out;
  }
  std::string description() const { return host.text(host.find(".modal-body p.dim")); }
};

TEST_F(UrlDialogTest, OpensWithItsMarkupAndTheFocusInTheField) {
  EXPECT_FALSE(host.find(".modal-backdrop")) << "closed while there is no text";
  open();
  ASSERT_TRUE(host.find(".modal-backdrop .modal .modal-head"));
  EXPECT_EQ(host.text(host.find(".modal-head h2")), "Open from URL");
  const uint32_t close = host.find(".modal-head button.modal-close");
  EXPECT_EQ(host.attr(close, "title"), "Close");
  EXPECT_EQ(host.text(close), "×");
  EXPECT_EQ(kind_classes(), "Audio:on Video: ");
  EXPECT_EQ(description(), "The audio is downloaded, converted to WAV and saved in " + path_utf8(download_dir()) +
                               ". " + kSites);

  ASSERT_TRUE(field());
  EXPECT_EQ(host.attr(field(), "type"), "url");
  EXPECT_EQ(host.attr(field(), "spellcheck"), "false");
  const std::string placeholder = host.attr(field(), "placeholder").value_or("");
  // rfind with position 0 can match at the start alone, so this tests for a prefix without
  // searching the rest.
  EXPECT_EQ(placeholder.rfind("https://", 0), 0u) << placeholder;
  EXPECT_TRUE(placeholder.ends_with("…")) << placeholder;
  EXPECT_EQ(host.focused(), field());

  const auto actions = host.find_all(".modal-actions button");
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(host.text(actions[0]), "Cancel");
  // Compares the whole element, so the disabled state of the empty field and the key hint are
  // checked together.
  EXPECT_EQ(host.html(actions[1]), "<button class=\"primary\" disabled=\"\">Download<kbd>Enter</kbd></button>");
}

TEST_F(UrlDialogTest, DownloadIsDisabledWhileTheTrimmedTextIsEmpty) {
  open();
  struct Case {
    const char* typed;
    bool disabled;
  };
  const Case cases[] = {{" \t ", true}, {" https://a.test/v ", false}, {"x", false}, {"", true}};
  for (const Case& c : cases) {
    host.type_text(field(), c.typed);
    EXPECT_EQ(app.url_text.peek(), std::string(c.typed)) << "the text as typed";
    EXPECT_EQ(host.attr(download_button(), "disabled").has_value(), c.disabled) << "'" << c.typed << "'";
  }
}

TEST_F(UrlDialogTest, EnterInTheEmptyFieldClosesAndTheBannerSaysItIsNoLink) {
  open();
  // Enter submits although the button is disabled. The empty text is then refused after the dialog
  // has closed, so the message goes to the window's banner and no download starts.
  const auto fired = host.key(field(), key("Enter"));
  EXPECT_FALSE(host.find(".modal-backdrop"));
  EXPECT_EQ(app.url_text.peek(), std::nullopt);
  EXPECT_EQ(app.error.peek(), kNotALink);
  EXPECT_FALSE(app.download.peek());
  EXPECT_EQ(fired.delivered, 1) << "the field's key does not reach the window's shortcuts";
  EXPECT_EQ(host.focused(), host.find(".app")) << "the focus is back on the window";
}

TEST_F(UrlDialogTest, TheKindChosenIsKeptFromOneOpeningToTheNext) {
  open();
  host.click(host.find_all(".segmented button")[1]);
  EXPECT_EQ(kind_classes(), "Audio: Video:on ");
  // Typed before closing to show the difference between the two states: the kind survives the
  // close, the text does not.
  host.type_text(field(), "https://a.test/v");
  host.click(host.find(".modal-close"));
  EXPECT_FALSE(host.find(".modal-backdrop"));
  EXPECT_EQ(host.focused(), host.find(".app"));

  open();
  EXPECT_EQ(kind_classes(), "Audio: Video:on ");
  EXPECT_EQ(description(), "The video is downloaded as MP4 (H.264, up to 1080p) and saved in " +
                               path_utf8(download_dir()) + ". " + kSites);
  // Reads the live property and not the attribute. A new field may have no value set yet, which
  // counts as empty here.
  EXPECT_EQ(host.prop(field(), "value").value_or(json::Value("")), json::Value("")) << "a new field, empty";
  EXPECT_EQ(app.url_text.peek(), std::string());
}

TEST_F(UrlDialogTest, TheBackdropCancelAndEscapeCloseButAClickInsideDoesNot) {
  struct Case {
    const char* how;
    // Takes the fixture as a parameter, so the lambdas need no capture and look up their node when
    // they run, after the dialog has opened.
    std::function<void(UrlDialogTest&)> act;
  };
  const Case cases[] = {
      {"backdrop", [](UrlDialogTest& t) { t.host.click(t.host.find(".modal-backdrop")); }},
      {"Cancel", [](UrlDialogTest& t) { t.host.click(t.host.find_all(".modal-actions button")[0]); }},
      {"Escape", [](UrlDialogTest& t) { t.host.key(t.field(), key("Escape")); }},
  };
  for (const Case& c : cases) {
    open();
    // The inside clicks come first in each round, so the closing action is tried on a dialog that
    // has already withstood them.
    host.click(host.find(".modal-body p.dim"));
    host.click(host.find(".modal-head h2"));
    EXPECT_TRUE(host.find(".modal-backdrop")) << "a click inside keeps it open";
    c.act(*this);
    EXPECT_FALSE(host.find(".modal-backdrop")) << c.how;
    EXPECT_EQ(app.url_text.peek(), std::nullopt) << c.how;
    EXPECT_EQ(host.focused(), host.find(".app")) << c.how;
  }
}

}  // namespace
}  // namespace sonivera
