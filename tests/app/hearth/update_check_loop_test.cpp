// The daily update check end to end: the manifest comes through this
// application's identity and libcurl from the loopback server standing in
// for the maker's site, on the test host's virtual time and the test's wall
// clock.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/hearth/app_identity.h"
#include "hearthframe/telemetry/opt_out.h"
#include "hearthframe/update_check/update_check.h"
#include "support/env_var.h"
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

constexpr const char* kFeedPath = "/downloads/sonivera/latest/latest.json";
// In seconds, the unit of the test's wall clock.
constexpr int64_t kDay = 86'400;

// The version is pasted in unescaped, so it must hold no quote or backslash.
std::string manifest(const std::string& version) {
  return R"({"version":")" + version +
         R"(","platforms":{"linux":{"appimage":{"url":"https://dl.test/Sonivera.AppImage","sha256":"ab12"}}}})";
}

// The expected address has ?src=updater, which the manifest lacks: the loop's side adds it, while
// the checksum comes through unchanged.
UpdateOffer offer_of(const std::string& version) {
  return {version, "", "https://dl.test/Sonivera.AppImage?src=updater", "ab12"};
}

// The maker's site with its manifest, a consenting user whose statistics
// are under way, an installed AppImage, and the loop's two signals.
struct UpdateSite : LoopbackMakerSite {
  UpdateSite() {
    write_text(program, "old");
    env.save_state(consenting_state());
    telemetry::set_extra_environment({});
    // Body and status are read at each request, so a publish made after this registration shows
    // from the next check on.
    server.on(kFeedPath, [this](const Request&) {
      std::lock_guard hold(mutex);
      return Answer(status, body);
    });
  }
  // Both values change under one lock, so no request gets the new body with the old status.
  // Leaving out the status sets it back to 200.
  void publish(std::string manifest_body, int answer_status = 200) {
    std::lock_guard hold(mutex);
    body = std::move(manifest_body);
    status = answer_status;
  }
  size_t requests() const { return server.requests().size(); }
  // The names of the usage events recorded so far.
  std::vector<std::string> events() const {
    std::vector<std::string> names;
    // No queue file means that no event was recorded yet, which gives an empty list. Otherwise
    // each entry joins the event's name and its "to" value, as in "update_offered 0.1.68".
    if (!fs::exists(env.queue())) return names;
    for (const auto& line : env.lines()) names.push_back(line.n + " " + line.p.at("to"));
    return names;
  }

  TelemetryEnv env;
  TempDir installed;
  // Has to stand after the folder it lies in and before the variable that takes its path.
  fs::path program = installed / "Sonivera.AppImage";
  EnvVar appimage{"APPIMAGE", program.c_str()};
  // Guards status and body, which publish writes and the request handler reads.
  std::mutex mutex;
  int status = 200;
  std::string body = manifest("0.1.68");
  ui::Signal<bool> can_install{false};
  ui::Signal<std::optional<UpdateOffer>> update_offer;
};

void with_site(const std::function<void(UpdateSite&, ui::TestHost&)>& body) {
  in_own_process([&] {
    set_app_identity(sonivera::sonivera_identity());
    UpdateSite site;
    ui::TestHost host;
    body(site, host);
  });
}

TEST(UpdateCheckLoop, TheFirstCheckComesThreeSecondsAfterTheStart) {
  with_site([](UpdateSite& site, ui::TestHost& host) {
    ui::spawn(update_check_loop(site.can_install, site.update_offer, {}, true));
    // Stops 1 ms short of the 3 s, so the next step pins the exact moment.
    host.advance(2999ms);
    EXPECT_EQ(site.server.connections(), 0u);
    host.advance(1ms);
    const auto requests = site.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, kFeedPath);
    EXPECT_EQ(requests[0].header("User-Agent"), "sonivera/0.1.67 (updater)");
    EXPECT_EQ(site.update_offer.peek(), offer_of("0.1.68"));
    EXPECT_TRUE(site.can_install.peek());
    // With an empty handler and statistics on, the offer is recorded as a usage event.
    EXPECT_EQ(site.events(), std::vector<std::string>{"update_offered 0.1.68"});
  });
}

TEST(UpdateCheckLoop, ADayLaterTheSameVersionChangesNothingANewerOneIsOffered) {
  with_site([](UpdateSite& site, ui::TestHost& host) {
    std::vector<std::string> offered;
    ui::spawn(update_check_loop(site.can_install, site.update_offer,
                                [&](const std::string& version) { offered.push_back(version); }, true));
    host.advance(3s);
    ASSERT_EQ(site.update_offer.peek(), offer_of("0.1.68"));
    // With both signals cleared, a repeated offer of 0.1.68 would show up below. That they stay
    // cleared means the loop remembers the offered version elsewhere than in the signals.
    site.update_offer.set(std::nullopt);  // hidden by the user
    site.can_install.set(false);

    // Only the timers move here: the hourly wakes find the wall clock where it was, so no check is
    // due.
    host.advance(23h);
    EXPECT_EQ(site.requests(), 1u) << "no check within a day";
    // Exactly 86'400 s after the first check already counts as a day; the check itself waits for
    // the next hourly wake.
    site.env.clock().set(kTestNow + kDay);
    host.advance(1h);
    EXPECT_EQ(site.requests(), 2u);
    EXPECT_EQ(site.update_offer.peek(), std::nullopt);
    EXPECT_FALSE(site.can_install.peek());

    site.publish(manifest("0.1.69"));
    site.env.clock().set(kTestNow + 2 * kDay);
    host.advance(1h);
    EXPECT_EQ(site.requests(), 3u);
    EXPECT_EQ(site.update_offer.peek(), offer_of("0.1.69"));
    EXPECT_EQ(offered, (std::vector<std::string>{"0.1.68", "0.1.69"}));
    EXPECT_EQ(site.events(), std::vector<std::string>{}) << "the handler takes the usage event's place";
  });
}

TEST(UpdateCheckLoop, AClockSetBackChecksAtTheNextHourlyWake) {
  with_site([](UpdateSite& site, ui::TestHost& host) {
    ui::spawn(update_check_loop(site.can_install, site.update_offer, {}, true));
    host.advance(3s);
    // The time since the last check is now -60 s, far below a day, so a plain age test would hold
    // the check back until the clock had caught up. The second request shows that a negative age
    // counts as due.
    site.env.clock().set(kTestNow - 60);
    host.advance(1h);
    EXPECT_EQ(site.requests(), 2u);
  });
}

TEST(UpdateCheckLoop, AnErrorStatusCarryingAManifestIsUsed) {
  with_site([](UpdateSite& site, ui::TestHost& host) {
    // The body decides here and not the status, unlike the notice loop, which passes over a feed
    // answered with 404.
    site.publish(manifest("0.1.68"), 500);
    ui::spawn(update_check_loop(site.can_install, site.update_offer, {}, false));
    host.advance(3s);
    EXPECT_EQ(site.update_offer.peek(), offer_of("0.1.68"));
    EXPECT_EQ(site.events(), std::vector<std::string>{}) << "no usage statistics, no event";
  });
}

TEST(UpdateCheckLoop, NothingIsAskedUnderDisableUpdateCheckEvenEmpty) {
  with_site([](UpdateSite& site, ui::TestHost& host) {
    EnvVar disabled("DISABLE_UPDATE_CHECK", "");
    ui::spawn(update_check_loop(site.can_install, site.update_offer, {}, true));
    for (int day = 1; day <= 3; ++day) {
      // The wall clock moves along with the timers, so a check would be due on each of the three
      // days if the variable did not prevent it.
      site.env.clock().set(kTestNow + day * kDay);
      host.advance(24h);
    }
    EXPECT_EQ(site.server.connections(), 0u);
    EXPECT_EQ(site.update_offer.peek(), std::nullopt);
  });
}

TEST(UpdateCheckLoop, QuillfenUpdateUrlIsFetchedAsItIs) {
  with_site([](UpdateSite& site, ui::TestHost& host) {
    site.server.on("/mine/feed.json", Answer(200, manifest("0.2.0")));
    // The query and the %41 must arrive untouched; decoding and encoding the address again would
    // turn %41 into A. The route is registered by its path without the query.
    EnvVar custom("QUILLFEN_UPDATE_URL", site.server.url("/mine/feed.json?channel=beta&x=%41").c_str());
    ui::spawn(update_check_loop(site.can_install, site.update_offer, {}, true));
    host.advance(3s);
    const auto requests = site.server.requests();
    // A single request also shows that the usual feed is not asked besides this one.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/mine/feed.json?channel=beta&x=%41");
    EXPECT_EQ(site.update_offer.peek(), offer_of("0.2.0"));
  });
}

}  // namespace
