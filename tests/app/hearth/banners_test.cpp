// The banner strip end to end: its update check, notice fetch and usage-
// statistics sender run through this application's identity and libcurl
// against the loopback server standing in for the maker's site, on the test
// host's virtual time; links go to a recording fake xdg-open.
#include "hearthframe/ui/banners/banners.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/hearth/app_identity.h"
#include "hearthframe/notice/notice.h"
#include "hearthframe/open/open.h"
#include "support/env_var.h"
#include "support/fake_program.h"
#include "support/https_server.h"
#include "support/maker_site.h"
#include "support/own_process.h"
#include "support/telemetry_env.h"
#include "support/temp_dir.h"
#include "ui/test_host.h"

namespace {

namespace fs = std::filesystem;
using namespace hearthframe;
using namespace sonivera::testing;
using namespace std::chrono_literals;
using Texts = std::vector<std::string>;

// The server's handlers are registered under these exact paths and asked() compares against them,
// so they must equal the paths the banners request. BannerSite answers only the manifest; a test
// that wants a notice registers kNoticePath itself, before mounting.
constexpr const char* kManifestPath = "/downloads/sonivera/latest/latest.json";
constexpr const char* kNoticePath = "/downloads/sonivera/notice.json";
constexpr const char* kDebUrl = "https://dl.test/sonivera.deb";
// In seconds, 24 * 60 * 60, because it is added to kTestNow to set the environment's clock.
constexpr int64_t kDay = 86'400;

// Lists only a deb package for Linux, which is what makes the banner offer "Download" and open an
// address, where installable_manifest() leads to "Install & restart". The version is pasted into
// the JSON unescaped, so it must hold no quotes or backslashes.
std::string browser_manifest(const std::string& version) {
  return R"({"version":")" + version + R"(","platforms":{"linux":{"deb":{"url":")" + kDebUrl + R"("}}}})";
}

// The maker's site, an installed AppImage this copy could replace, a fake
// xdg-open, and a usage-statistics folder of the test's own.
struct BannerSite : LoopbackMakerSite {
  // The program file starts as "old", so that a test can tell whether an install touched it.
  BannerSite() {
    write_text(program, "old");
    // Reads the manifest anew at each request, so a publish() between two checks changes what the
    // second one sees. The lock is the one publish() takes, since a request may be served while
    // the test thread replaces the text.
    server.on(kManifestPath, [this](const Request&) {
      std::lock_guard hold(mutex);
      return Answer(200, manifest);
    });
    server.on("/ping", Answer(200));
    // Never the digest the manifest publishes: an install here always fails.
    server.on("/dl/Sonivera.AppImage", Answer(200, "a new program"));
    fakes.add("xdg-open");
  }
  void publish(std::string body) {
    std::lock_guard hold(mutex);
    manifest = std::move(body);
  }
  // A member and not a constant, because the address holds the running server's own origin. The
  // digest "ab12" is two bytes long where a SHA-256 has 32, so no download can match it.
  std::string installable_manifest() const {
    return R"({"version":"0.1.68","platforms":{"linux":{"appimage":{"url":")" + server.url("/dl/Sonivera.AppImage") +
           R"(","sha256":"ab12"}}}})";
  }
  // Counts by adding each comparison as 0 or 1; the query is no part of what the tests pass in,
  // only the bare path.
  size_t asked(const std::string& path) const {
    size_t n = 0;
    for (const Request& r : server.requests()) n += r.path() == path;
    return n;
  }
  // The update events recorded so far, "name version".
  Texts update_events() const {
    Texts out;
    // The queue file comes into being with the first kept event, so its absence is read as an
    // empty list and not as an error.
    if (!fs::exists(env.queue())) return out;
    // Other events share the queue and are skipped by the prefix. An event named update_offered
    // whose "to" is 0.1.68 becomes "update_offered 0.1.68".
    for (const auto& line : env.lines())
      if (line.n.starts_with("update_")) out.push_back(line.n + " " + line.p.at("to"));
    return out;
  }

  TelemetryEnv env;
  TempDir installed;
  // Declaration order matters here: the path is built from the folder above it, and the APPIMAGE
  // variable below is set from the path.
  fs::path program = installed / "Sonivera.AppImage";
  EnvVar appimage{"APPIMAGE", program.c_str()};
  FakePrograms fakes;
  std::mutex mutex;
  std::string manifest = browser_manifest("0.1.68");
};

struct Strip {
  ui::TestHost host;

  std::string text(const char* selector) const { return host.text(host.find(selector)); }
  // Labels come in the order find_all() yields the nodes, close button included, so a comparison
  // with a whole list also proves that no further button is there.
  Texts buttons(const char* banner) const {
    Texts labels;
    for (uint32_t b : host.find_all((std::string(banner) + " button").c_str())) labels.push_back(host.text(b));
    return labels;
  }
  void click(const char* selector) {
    const uint32_t node = host.find(selector);
    // A failed assertion leaves only click(), not the calling test, which goes on to its next
    // expectation; the message therefore carries the whole markup.
    ASSERT_NE(node, 0u) << selector << " in " << host.html();
    host.click(node);
  }
};

// In a process of its own (the identity is set once a process), with the
// state the test gives the statistics (a consenting user by default).
void with_strip(const std::function<void(BannerSite&, Strip&)>& body,
                std::optional<telemetry::State> state = consenting_state()) {
  in_own_process([&] {
    // The order is part of the set-up: the identity, the site and the saved state must all be
    // there before a test mounts the banners. As locals, the strip is destroyed before the site it
    // talks to.
    set_app_identity(sonivera::sonivera_identity());
    BannerSite site;
    // With nullopt nothing is saved, which is the user who has been neither told nor asked; the
    // consent tests depend on that.
    if (state) site.env.save_state(*state);
    Strip strip;
    body(site, strip);
  });
}

TEST(Banners, ANewerVersionIsOfferedAndDownloadOpensItsAddressAndCountsOnce) {
  // Runs once without handlers and once with both, each in a fresh process, so the events of one
  // round can't be counted in the other.
  for (bool handlers : {false, true}) {
    with_strip([&](BannerSite& site, Strip& strip) {
      Texts offered, clicked;
      BannersProps props;
      if (handlers) {
        props.on_update_offered = [&](std::string v) { offered.push_back(v); };
        props.on_update_clicked = [&](std::string v) { clicked.push_back(v); };
      }
      strip.host.mount(ui::component(Banners, props));
      // Nothing is offered at mounting: the check needs virtual time to pass, and three seconds
      // are enough for the request and its answer.
      EXPECT_FALSE(strip.host.find(".hearth-banners .hearth-banner"));
      strip.host.advance(3s);
      const uint32_t banner = strip.host.find(".hearth-banners .hearth-banner");
      ASSERT_NE(banner, 0u) << strip.host.html();
      EXPECT_EQ(strip.host.html(strip.host.find(".hearth-banners .hearth-banner-text")),
                "<span class=\"hearth-banner-text\">Sonivera <strong>0.1.68</strong> is available (you have "
                "0.1.67).</span>");
      EXPECT_EQ(strip.buttons(".hearth-banners"), (Texts{"Download", "×"}));

      strip.click(".hearth-banners .hearth-banner-link");
      EXPECT_EQ(site.fakes.next().args, Texts{std::string(kDebUrl) + "?src=updater"});
      EXPECT_EQ(strip.buttons(".hearth-banners"), (Texts{"Download", "×"})) << "the banner stays";
      if (handlers) {
        // Comparing whole lists shows that each handler ran exactly once, and that it was handed
        // the bare version.
        EXPECT_EQ(offered, Texts{"0.1.68"});
        EXPECT_EQ(clicked, Texts{"0.1.68"});
        EXPECT_EQ(site.update_events(), Texts{}) << "the handlers take the events' place";
      } else {
        EXPECT_EQ(site.update_events(), (Texts{"update_offered 0.1.68", "update_clicked 0.1.68"}));
      }
    });
  }
}

TEST(Banners, TheHiddenOfferStaysAwayAtTheNextDaysCheckOfTheSameVersion) {
  with_strip([](BannerSite& site, Strip& strip) {
    strip.host.mount(ui::component(Banners, BannersProps{}));
    strip.host.advance(3s);
    strip.click(".hearth-banners .hearth-banner-close");
    EXPECT_FALSE(strip.host.find(".hearth-banners .hearth-banner"));
    // Two clocks have to move. This one makes it the next day for the check's date comparison,
    // while advancing the host by an hour lets its timers run and notice that.
    site.env.clock().set(kTestNow + kDay);
    strip.host.advance(1h);
    // One request after mounting and one on the next day. Without this count, the missing banner
    // below could simply mean that no second check took place.
    EXPECT_EQ(site.asked(kManifestPath), 2u);
    EXPECT_FALSE(strip.host.find(".hearth-banners .hearth-banner")) << "the same version is not offered again";

    // Hiding holds for the version that was hidden and not for updates as such: 0.1.68 stays away,
    // 0.1.69 is shown.
    site.publish(browser_manifest("0.1.69"));
    site.env.clock().set(kTestNow + 2 * kDay);
    strip.host.advance(1h);
    EXPECT_NE(strip.text(".hearth-banners .hearth-banner-text").find("0.1.69"), std::string::npos)
        << strip.host.html();
  });
}

TEST(Banners, InstallAndRestartHidesTheButtonsWhileItRunsAndAFailureBringsThemBack) {
  with_strip([](BannerSite& site, Strip& strip) {
    site.publish(site.installable_manifest());
    strip.host.mount(ui::component(Banners, BannersProps{}));
    strip.host.advance(3s);
    ASSERT_EQ(strip.buttons(".hearth-banners"), (Texts{"Install & restart", "×"})) << strip.host.html();
    EXPECT_EQ(strip.host.attr(strip.host.find(".hearth-banners .hearth-banner-link"), "title"),
              "Download 0.1.68, check it, install it in place of this version and restart Sonivera");

    strip.click(".hearth-banners .hearth-banner-link");
    // Searching backwards from position 0 can match only at the start, so this tests a prefix;
    // what follows it changes as the download proceeds.
    EXPECT_EQ(strip.text(".hearth-banners .hearth-banner-text").rfind("Downloading Sonivera 0.1.68… ", 0), 0u)
        << strip.host.html();
    EXPECT_EQ(strip.buttons(".hearth-banners"), Texts{});
    // The end of the install is recognised by the buttons coming back. The loop gives it at most
    // 100 steps of 200 ms, 20 seconds of virtual time, and if they never return the expectations
    // below fail instead of the test hanging.
    for (int i = 0; i < 100 && strip.buttons(".hearth-banners").empty(); ++i) strip.host.advance(200ms);
    EXPECT_EQ(strip.text(".hearth-banners .hearth-banner-text"),
              "Couldn't install Sonivera 0.1.68: the download doesn't match the published digest.");
    EXPECT_EQ(strip.buttons(".hearth-banners"), (Texts{"Install & restart", "×"}));
    // The download was really made, and a digest mismatch does not start it again.
    EXPECT_EQ(site.asked("/dl/Sonivera.AppImage"), 1u);
    // The check comes before the replacement, so the installed program keeps its old content after
    // a failure.
    EXPECT_EQ(read_text(site.program), "old");
    EXPECT_EQ(site.update_events(), (Texts{"update_offered 0.1.68", "update_clicked 0.1.68"}));
  });
}

TEST(Banners, ANoticeShowsItsLinkOnlyWithAnAddressAndItsCloseButtonDismissesIt) {
  struct Case {
    const char* name;
    std::string feed;
    Texts buttons;
    const char* opens;  // by the link; nullptr: nothing
  };
  // In each feed {app} is to be replaced by the application's name. The last one needs the
  // delimiter j, because its text contains a parenthesis followed by a quote, which would end a
  // plain raw string early.
  const Case cases[] = {
      {"no address", R"({"id":"n1","text":"Hello from {app}"})", {"×"}, nullptr},
      {"an address", R"({"id":"n1","text":"Hello from {app}","url":"https://a.example/n"})", {"Open", "×"},
       "https://a.example/n"},
      {"a caption", R"({"id":"n1","text":"Hello from {app}","url":"https://a.example/n","link_text":"Read"})",
       {"Read", "×"}, "https://a.example/n"},
      {"an unsafe address", R"j({"id":"n1","text":"Hello from {app}","url":"javascript:alert(1)"})j", {"Open", "×"},
       nullptr},
  };
  for (const Case& c : cases) {
    with_strip([&](BannerSite& site, Strip& strip) {
      site.server.on(kNoticePath, Answer(200, c.feed));
      strip.host.mount(ui::component(Banners, BannersProps{}));
      // A second more than the update tests allow, by which time both the notice and the update
      // banner are up; the last expectation of the loop needs both.
      strip.host.advance(4s);
      const uint32_t notice = strip.host.find(".hearth-banners div.hearth-notice");
      ASSERT_NE(notice, 0u) << c.name << ": " << strip.host.html();
      EXPECT_EQ(strip.host.attr(notice, "role"), "status");
      EXPECT_EQ(strip.text(".hearth-notice .hearth-banner-text"), "Hello from Sonivera") << c.name;
      EXPECT_EQ(strip.buttons(".hearth-notice"), c.buttons) << c.name;
      // Two buttons mean a link and a close button; with only "×" there is nothing to open and
      // fakes.next() must not be asked.
      if (c.buttons.size() == 2) {
        strip.click(".hearth-notice .hearth-banner-link");
        // Something safe opened after it shows whether the link opened anything.
        if (!c.opens) open_link("https://after.example/");
        // For the javascript address the expected argument is the one opened afterwards: had the
        // link started xdg-open too, its address would have come first.
        EXPECT_EQ(site.fakes.next().args, Texts{c.opens ? c.opens : "https://after.example/"}) << c.name;
        EXPECT_TRUE(strip.host.find(".hearth-notice")) << c.name << ": the banner stays";
      }
      const uint32_t close = strip.host.find(".hearth-notice .hearth-banner-close");
      EXPECT_EQ(strip.host.attr(close, "title"), "Don't show this message again");
      EXPECT_EQ(strip.host.attr(close, "aria-label"), "Dismiss the message");
      strip.host.click(close);
      EXPECT_FALSE(strip.host.find(".hearth-notice")) << c.name;
      // The dismissal is stored under the notice's id, "n1", and not just kept in the mounted
      // component.
      EXPECT_EQ(load_dismissed_notices(), Texts{"n1"}) << c.name;
      EXPECT_TRUE(strip.host.find(".hearth-banners .hearth-banner")) << c.name << ": the update banner stays";
    });
  }
}

TEST(Banners, StackTheUpdateTheNoticeAndTheApplicationsBannersWithTheConsentAfter) {
  // Runs with no saved state, passed at the end, since a user who has already consented would not
  // be shown the consent banner.
  with_strip(
      [](BannerSite& site, Strip& strip) {
        site.server.on(kNoticePath, Answer(200, R"({"id":"n1","text":"News"})"));
        strip.host.mount(ui::component(Banners, BannersProps{.children = ui::div().cls("hearth-banner own").children("Mine")}));
        strip.host.advance(4s);
        const std::string html = strip.host.html();
        ASSERT_EQ(html.rfind("<style>", 0), 0u) << html;
        const size_t strip_at = html.find("<div class=\"hearth-banners\">");
        const size_t update = html.find("is available");
        const size_t notice = html.find("News");
        const size_t own = html.find("Mine");
        const size_t consent = html.find("hearth-banner hearth-consent");
        // This position must be asserted by itself. A missing text gives npos, the largest size_t,
        // which makes the comparisons fail for the other four but would let "own < consent" pass.
        ASSERT_NE(consent, std::string::npos) << html;
        EXPECT_LT(strip_at, update);
        EXPECT_LT(update, notice);
        EXPECT_LT(notice, own);
        EXPECT_LT(own, consent);
        // Coming later in the markup does not prove that it is outside the strip, so the nesting
        // is tested separately.
        EXPECT_EQ(strip.host.find_all(".hearth-banners .hearth-consent").size(), 0u) << "the consent sits outside";
      },
      std::nullopt);
}

TEST(Banners, TheConsentBannerMarksTheUserInformedAndEachAnswerHidesOnlyIt) {
  struct Case {
    const char* button;
    bool consent;
    bool queue_kept;
  };
  for (const Case& c : {Case{"OK", true, true}, Case{"Turn off", false, false}}) {
    with_strip(
        [&](BannerSite& site, Strip& strip) {
          site.server.on(kNoticePath, Answer(200, R"({"id":"n1","text":"News"})"));
          strip.host.mount(ui::component(Banners, BannersProps{}));
          // The consent banner is there at once, with no virtual time passed, unlike the update
          // and the notice.
          const uint32_t consent = strip.host.find("div.hearth-consent");
          ASSERT_NE(consent, 0u) << strip.host.html();
          EXPECT_EQ(strip.host.html(strip.host.find(".hearth-consent .hearth-banner-text")),
                    "<span class=\"hearth-banner-text\"><strong>Sonivera shares anonymous usage statistics. </strong>"
                    "Whether it is installed and opened, and its version and operating system — never your files, "
                    "data, accounts or anything you type.</span>");
          EXPECT_EQ(strip.buttons(".hearth-consent"), (Texts{"OK", "Turn off"}));
          EXPECT_TRUE(site.env.state().informed) << "showing it is telling";
          // Being told and having answered are separate: showing the banner sets informed, but
          // consent stays empty until a button is clicked.
          EXPECT_EQ(site.env.state().consent, std::nullopt);

          // The queue must exist before the click; otherwise its absence after "Turn off" would
          // not show that the answer deleted it.
          strip.host.advance(4s);
          ASSERT_TRUE(fs::exists(site.env.queue())) << "an informed user's events are kept";
          // Picks the button by the first letter of its label: "OK" gives index 0 and "Turn off"
          // index 1, the order checked above.
          const uint32_t answer = strip.host.find_all(".hearth-consent button")[c.button[0] == 'O' ? 0 : 1];
          strip.host.click(answer);
          EXPECT_FALSE(strip.host.find(".hearth-consent")) << c.button;
          EXPECT_EQ(site.env.state().consent, c.consent) << c.button;
          EXPECT_EQ(fs::exists(site.env.queue()), c.queue_kept) << c.button;
          EXPECT_TRUE(strip.host.find(".hearth-banners .hearth-notice")) << c.button;
          // The two left are the update and the notice.
          EXPECT_EQ(strip.host.find_all(".hearth-banners .hearth-banner").size(), 2u) << c.button;
        },
        std::nullopt);
  }
}

TEST(Banners, WithoutUsageStatisticsNoConsentIsAskedAndNoClickIsRecorded) {
  with_strip(
      [](BannerSite& site, Strip& strip) {
        strip.host.mount(ui::component(Banners, BannersProps{.usage_statistics = false}));
        // Well past the four seconds within which the other tests see their banners and events, so
        // what is absent here is not merely late.
        strip.host.advance(11s);
        EXPECT_FALSE(strip.host.find(".hearth-consent"));
        strip.click(".hearth-banners .hearth-banner-link");
        EXPECT_EQ(site.fakes.next().args, Texts{std::string(kDebUrl) + "?src=updater"});
        EXPECT_EQ(site.update_events(), Texts{});
        // No consent banner was shown, so the user does not count as told either.
        EXPECT_FALSE(site.env.state().informed);
        EXPECT_EQ(site.asked("/ping"), 0u);
      },
      std::nullopt);
}

}  // namespace
