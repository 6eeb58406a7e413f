// The notice fetch end to end: the feeds come through this application's
// identity and libcurl from the loopback server standing in for the maker's
// site, on the test host's virtual time.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/hearth/app_identity.h"
#include "hearthframe/notice/notice.h"
#include "support/env_var.h"
#include "support/https_server.h"
#include "support/maker_site.h"
#include "support/own_process.h"
#include "support/temp_dir.h"
#include "ui/test_host.h"

namespace {

using namespace hearthframe;
using namespace sonivera::testing;
using namespace std::chrono_literals;

// The tests run the notice loop against a loopback server and check what it leaves in its signal
// and which feed paths it asked for. with_site sets the application's identity, builds the site
// and the test host inside a process of its own, and passes both to the test's body. The body
// publishes the feeds first and then calls run, because the fetch happens while run moves virtual
// time to the 4 s mark. A second run on the same site shares the data folder and the server's
// request log with the first, which the dismissal test relies on.
constexpr const char* kOwnFeed = "/downloads/sonivera/notice.json";
constexpr const char* kAllFeed = "/downloads/notice.json";

// The maker's site with its two feeds and a dismissed list of the test's own.
struct NoticeSite : LoopbackMakerSite {
  void publish(const char* path, int status, std::string body) { server.on(path, Answer(status, std::move(body))); }
  // Targets come in the order of arrival with repeats kept, so a comparison checks the order and
  // the number of requests at once.
  std::vector<std::string> asked() const {
    std::vector<std::string> paths;
    for (const Request& r : server.requests()) paths.push_back(r.target);
    return paths;
  }
  // Runs the loop to its end; what it set, or "unset".
  std::optional<Notice> run(ui::TestHost& host) {
    // Starts as a notice no feed here publishes, so a loop that never writes cannot pass for one
    // that sets nullopt.
    ui::Signal<std::optional<Notice>> current(Notice{"unset", "unset", {}, {}, {}});
    // An earlier run on this site has left its requests in the log, so the early check compares
    // with this count and not with zero.
    const size_t before = server.requests().size();
    ui::spawn(notice_loop(current));
    host.advance(3999ms);
    EXPECT_EQ(server.requests().size(), before) << "not before 4 s";
    host.advance(1ms);
    return current.peek();
  }

  TempDir data;
  // Members are built in the order of declaration, so the folder has to come before the variable
  // that takes its path.
  EnvVar local{"XDG_DATA_HOME", data.path().c_str()};
};

void with_site(const std::function<void(NoticeSite&, ui::TestHost&)>& body) {
  in_own_process([&] {
    set_app_identity(sonivera::sonivera_identity());
    NoticeSite site;
    ui::TestHost host;
    body(site, host);
  });
}

TEST(NoticeLoop, AsksTheOwnFeedThenTheFeedForAllApplicationsOnlyWhenTheOwnGaveNone) {
  struct Case {
    const char* name;
    int own_status;
    std::string own;
    std::string all;  // always 200
    std::optional<std::string> shown;  // the text, or nothing shown
    std::vector<std::string> asked;
  };
  const std::vector<std::string> own_only{kOwnFeed}, both{kOwnFeed, kAllFeed};
  // A 404, an unreadable body or a missing text sends the loop on to the second feed; the 404 case
  // carries a valid notice, so the status alone decides. A readable notice whose apps list leaves
  // this application out ends the look with nothing shown, while a null list restricts nothing.
  // Each {app} in the text is replaced, so "{app} and {app}" becomes "Sonivera and Sonivera".
  const Case cases[] = {
      {"own", 200, R"({"id":"o","text":"{app} and {app}"})", R"({"id":"a","text":"all"})", "Sonivera and Sonivera",
       own_only},
      {"own missing", 404, R"({"id":"o","text":"own"})", R"({"id":"a","text":"For {app}","apps":null})",
       "For Sonivera", both},
      {"own unreadable", 200, "<html>", R"({"id":"a","text":"all"})", "all", both},
      {"own without text", 200, R"({"id":"o"})", R"({"id":"a","text":"all"})", "all", both},
      {"own for other apps", 200, R"({"id":"o","text":"own","apps":["brightrove"]})", R"({"id":"a","text":"all"})",
       std::nullopt, own_only},
      {"own for nobody", 200, R"({"id":"o","text":"own","apps":[]})", R"({"id":"a","text":"all"})", std::nullopt,
       own_only},
      {"neither", 500, "", "", std::nullopt, both},
  };
  for (const Case& c : cases) {
    with_site([&](NoticeSite& site, ui::TestHost& host) {
      site.publish(kOwnFeed, c.own_status, c.own);
      site.publish(kAllFeed, 200, c.all);
      const auto notice = site.run(host);
      EXPECT_EQ(notice ? std::optional<std::string>(notice->text) : std::nullopt, c.shown) << c.name;
      EXPECT_EQ(site.asked(), c.asked) << c.name;
      const auto requests = site.server.requests();
      // Guards requests[0]; a failure leaves this lambda, not the loop over the cases.
      ASSERT_FALSE(requests.empty());
      EXPECT_EQ(requests[0].header("User-Agent"), "sonivera/0.1.67 (notice)");
    });
  }
}

TEST(NoticeLoop, UnderDisableUpdateCheckEvenEmptyNoFeedIsAsked) {
  with_site([](NoticeSite& site, ui::TestHost& host) {
    site.publish(kOwnFeed, 200, R"({"id":"o","text":"own"})");
    // Being set is what counts, so the empty value must switch the loop off too.
    EnvVar disabled("DISABLE_UPDATE_CHECK", "");
    EXPECT_EQ(site.run(host), std::nullopt);
    host.advance(10s);
    // Counting connections also catches one opened without a request, and the extra 10 s rule out
    // a fetch that is merely late.
    EXPECT_EQ(site.server.connections(), 0u);
  });
}

TEST(NoticeLoop, ADismissedNoticeIsNotShownAtTheNextStart) {
  with_site([](NoticeSite& site, ui::TestHost& host) {
    site.publish(kOwnFeed, 200, R"({"id":"o","text":"own","url":"https://a.example/"})");
    const auto first = site.run(host);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->url, "https://a.example/");
    dismiss_notice(first->id);
    // A fresh loop over the same data folder plays the next start; the dismissal is found again by
    // the notice's id.
    EXPECT_EQ(site.run(host), std::nullopt);
    EXPECT_EQ(site.asked(), (std::vector<std::string>{kOwnFeed, kOwnFeed})) << "a dismissed own notice ends the look";
  });
}

}  // namespace
