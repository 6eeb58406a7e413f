// The update banner by the state of its install; the strip's loops and
// handlers run against the loopback site in tests/app/hearth.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hearthframe/http/http.h"
#include "hearthframe/ui/banners/banners.h"
#include "support/own_process.h"
#include "ui/test_host.h"

namespace hearthframe {
namespace {

using sonivera::testing::in_own_process;

const AppIdentity kSonivera{"sonivera", "Sonivera", "0.1.67", "verbolan", nullptr};
const UpdateOffer kOffer{"0.1.68", "", "https://dl.test/Sonivera.AppImage?src=updater", "ab12"};

// Rounds to the nearest tenth, halves up: 49,999 bytes give 0.0, 50,000 give 0.1, and 12,350,000
// go from 12.35 to 12.4. The largest count matters because adding 50,000 before dividing would
// wrap it round to a tiny number.
TEST(MegabytesText, IsTenthsOfAMillionBytesWithAPoint) {
  struct Case {
    uint64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0.0 MB"},           {49'999, "0.0 MB"},         {50'000, "0.1 MB"},
      {12'345'678, "12.3 MB"}, {12'350'000, "12.4 MB"},    {999'950'000, "1000.0 MB"},
      {UINT64_MAX, "18446744073709.6 MB"},
  };
  for (const Case& c : cases) EXPECT_EQ(megabytes_text(c.bytes), c.text) << c.bytes;
}

constexpr const char* kClose =
    "<button aria-label=\"Hide the update notice\" class=\"hearth-banner-close\" title=\"Hide until the next "
    "launch\">×</button>";

// A running state wins over an error: the rows with "gone" and "an older failure" show neither
// that text nor a button. With no state, an error replaces the offer's sentence, and can_install
// picks between the install and the download button.
TEST(UpdateBanner, ShowsTheInstallsStateAndItsButtonsOnlyWhileNoneRuns) {
  // The identity holds for the whole process and supplies the name and the "you have 0.1.67", so
  // setting it here must not reach other tests.
  in_own_process([] {
    set_app_identity(kSonivera);
    const std::string text = "<span class=\"hearth-banner-text\">";
    struct Case {
      const char* name;
      bool can_install;
      // Empty means that no install is running.
      std::optional<InstallState> state;
      std::optional<std::string> error;
      std::string content;  // the banner's HTML inside its div
    };
    const std::string install =
        "<button class=\"hearth-banner-link\" title=\"Download 0.1.68, check it, install it in place of this version "
        "and restart Sonivera\">Install &amp; restart</button>";
    const std::string download = "<button class=\"hearth-banner-link\">Download</button>";
    const Case cases[] = {
        {"downloading", true, Downloading{12'345'678}, std::nullopt,
         text + "Downloading Sonivera <strong>0.1.68</strong>… 12.3 MB</span>"},
        {"downloading nothing yet", false, Downloading{0}, "gone",
         text + "Downloading Sonivera <strong>0.1.68</strong>… 0.0 MB</span>"},
        {"checking", true, Checking{}, std::nullopt,
         text + "Checking the download of Sonivera <strong>0.1.68</strong>…</span>"},
        {"installing", true, Installing{}, "an older failure",
         text + "Installing Sonivera <strong>0.1.68</strong>: it restarts in a moment.</span>"},
        {"failed", true, std::nullopt, "the download doesn't match the published digest",
         text + "Couldn't install Sonivera <strong>0.1.68</strong>: the download doesn't match the published "
                "digest.</span>" +
             install + kClose},
        {"offered, installable", true, std::nullopt, std::nullopt,
         text + "Sonivera <strong>0.1.68</strong> is available (you have 0.1.67).</span>" + install + kClose},
        {"offered, for the browser", false, std::nullopt, std::nullopt,
         text + "Sonivera <strong>0.1.68</strong> is available (you have 0.1.67).</span>" + download + kClose},
    };
    for (const Case& c : cases) {
      ui::TestHost host;
      host.mount(ui::component(UpdateBanner, UpdateBannerProps{.offer = kOffer,
                                                               .can_install = c.can_install,
                                                               .install_state = c.state,
                                                               .install_error = c.error}));
      // Comparing the whole HTML also catches a button that shouldn't be there, which a search for
      // the expected parts would miss.
      EXPECT_EQ(host.html(), "<div class=\"hearth-banner\" role=\"status\">" + c.content + "</div>") << c.name;
    }
  });
}

TEST(UpdateBanner, EachButtonCallsItsHandlerOnceWithTheOfferShown) {
  // Declared before the hosts because the handlers hold it by reference.
  std::vector<std::string> calls;
  // Both handlers are passed in both rounds, so a wrong choice by can_install would show up as the
  // other word in calls.
  const auto props = [&](bool can_install) {
    return UpdateBannerProps{
        .offer = kOffer,
        .can_install = can_install,
        .on_install = [&](UpdateOffer offer) { calls.push_back("install " + offer.url); },
        .on_download = [&](UpdateOffer offer) { calls.push_back("download " + offer.url); },
        .on_hide = [&] { calls.push_back("hide"); },
    };
  };
  for (bool can_install : {true, false}) {
    ui::TestHost host;
    host.mount(ui::component(UpdateBanner, props(can_install)));
    host.click(host.find("button.hearth-banner-link"));
    // A click inside the text must reach no handler; it adds nothing to the expected list.
    host.click(host.find("span.hearth-banner-text strong"));
    host.click(host.find("button.hearth-banner-close"));
  }
  // Two rounds with one link click and one close click each give four entries, the installable
  // round first. A handler called twice, or with another url, would change the list.
  EXPECT_EQ(calls, (std::vector<std::string>{"install " + kOffer.url, "hide", "download " + kOffer.url, "hide"}));
}

}  // namespace
}  // namespace hearthframe
