// The transport end to end: the library's requests through this
// application's identity and libcurl to the loopback test server.
#include "app/hearth/http_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "app/hearth/app_identity.h"
#include "hearthframe/http/maker_site.h"
#include "support/env_var.h"
#include "support/https_server.h"
#include "support/own_process.h"
#include "support/run_task.h"

namespace {

using namespace hearthframe;
using namespace sonivera;
using namespace sonivera::testing;
using namespace std::chrono_literals;

// Ten mebibytes, 10 * 1024 * 1024 bytes. A body of exactly this size is accepted and one byte more
// is refused.
constexpr size_t kLimit = 10'485'760;

// The application's identity and trust in the test CA, for a test's length.
class Transport : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, which is harmless because only the first identity set in
  // a process is kept.
  void SetUp() override { set_app_identity(sonivera_identity()); }

  // A GET with no extra headers and no body, giving the answer whatever its status; nullopt means
  // that there was no usable answer at all.
  std::optional<HttpResponse> request(const std::string& url, std::chrono::nanoseconds timeout = 5s) {
    return run_task(host_, http_request(url, "updater", timeout, false, {}, std::nullopt));
  }
  std::optional<std::string> get(const std::string& url) { return run_task(host_, http_get(url, "notice", 5s)); }

  // As a member it is set before a test's body runs and lasts until the test is over; without it
  // the server's certificate would not be accepted.
  EnvVar ca_{"CURL_CA_BUNDLE", HttpsServer::ca_file().c_str()};
  ui::TestHost host_;
};

TEST(TransportIdentity, WithoutAnIdentityNoConnectionIsMade) {
  // The fixture's tests set an identity that this process can't lose again, so the state without
  // one needs a separate process.
  in_own_process([] {
    HttpsServer server;
    server.on("/feed", Answer(200, "news"));
    EnvVar ca("CURL_CA_BUNDLE", HttpsServer::ca_file().c_str());
    ui::TestHost host;
    EXPECT_EQ(run_task(host, http_get(server.url("/feed"), "notice", 5s)), std::nullopt);
    // The request is given up before a connection is opened, not after one has failed.
    EXPECT_EQ(server.connections(), 0u);
  });
}

TEST_F(Transport, TheFirstIdentityStaysAndNamesTheUserAgent) {
  // Differs from the application's identity in every field and has no transport, so any part of it
  // that took effect would show in the comparison or break the request below.
  set_app_identity(AppIdentity{"other", "Other", "9.9.9", "elsewhere", nullptr});
  ASSERT_NE(app_identity(), nullptr);
  EXPECT_EQ(*app_identity(), (AppIdentity{"sonivera", "Sonivera", "0.1.67", "verbolan", http_transport}));

  HttpsServer server;
  server.on("/feed", Answer(200, "news"));
  EXPECT_EQ(get(server.url("/feed")), "news");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  // The line breaks on both sides make this a match of the complete header line, so nothing may be
  // added before or after the value.
  EXPECT_NE(seen[0].raw.find("\r\nUser-Agent: sonivera/0.1.67 (notice)\r\n"), std::string::npos) << seen[0].raw;
  EXPECT_EQ(seen[0].method, "GET");
}

// /hop/N answers with a redirect to /hop/N-1, and /hop/0 with "arrived".
Answer hops(const HttpsServer& server, const Request& r) {
  // Drops the five characters of "/hop/": "/hop/10" leaves "10", which redirects to /hop/9. Text
  // that is no number leaves 0 and would be answered with "arrived".
  std::string n = r.path().substr(5);
  int left = 0;
  std::from_chars(n.data(), n.data() + n.size(), left);
  if (left == 0) return Answer(200, "arrived");
  return redirect(server.url("/hop/" + std::to_string(left - 1)));
}

TEST_F(Transport, AnswersOfEveryStatusAndTheLimitsOnBodiesAndRedirects) {
  HttpsServer server;
  server.on("/missing", Answer(404, "no such feed"));
  server.on("/empty", Answer(204));
  server.on("/full", Answer(200, std::string(kLimit, 'a')));
  server.on("/over", Answer(200, std::string(kLimit + 1, 'a')));
  // Without a Content-Length the size can't be known in advance, so the limit has to act while the
  // body is arriving.
  Answer unannounced(200, std::string(kLimit + 1, 'a'));
  unannounced.content_length = false;
  server.on("/over-unannounced", unannounced);
  server.on("/broken", Answer(500, "oops"));
  // The /hop paths are not registered one by one; they reach hops() as the answer to any path
  // without a handler.
  server.otherwise([&server](const Request& r) { return hops(server, r); });

  struct Case {
    const char* path;
    std::optional<HttpResponse> request;  // what http_request yields
    std::optional<std::string> get;       // what http_get yields
  };
  // The two functions differ on errors: http_request passes on a 404 with its body, http_get
  // yields nothing. An empty 204 still gives http_get an empty string, not nullopt. /hop/10 takes
  // ten redirects and arrives, /hop/11 would take eleven and is refused.
  const Case cases[] = {
      {"/missing", HttpResponse{404, "no such feed"}, std::nullopt},
      {"/broken", HttpResponse{500, "oops"}, std::nullopt},
      {"/empty", HttpResponse{204, ""}, ""},
      {"/full", HttpResponse{200, std::string(kLimit, 'a')}, std::string(kLimit, 'a')},
      {"/over", std::nullopt, std::nullopt},
      {"/over-unannounced", std::nullopt, std::nullopt},
      {"/hop/10", HttpResponse{200, "arrived"}, "arrived"},
      {"/hop/11", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(request(server.url(c.path)), c.request) << c.path;
    EXPECT_EQ(get(server.url(c.path)), c.get) << c.path;
  }
}

TEST_F(Transport, AStalledServerYieldsNoneWithinTheTimeOut) {
  HttpsServer server;
  server.on("/silent", stalled());
  // Ten bytes make up the body but the server stops after four, so the time-out must also cover an
  // answer that has already begun.
  Answer half(200, "0123456789");
  half.stall_after_body_bytes = 4;
  server.on("/half", half);
  for (const char* path : {"/silent", "/half"}) {
    // Real time, not the host's virtual time, since the wait happens in the transport. The second
    // on top of the 300 ms is slack for a busy machine.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(request(server.url(path), 300ms), std::nullopt) << path;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms + 1s) << path;
  }
}

TEST_F(Transport, FailuresToReachATrustedServerYieldNone) {
  std::string closed_port;
  {
    // The server lives only inside this block; its address is kept and nothing answers there once
    // it is gone.
    HttpsServer gone;
    closed_port = gone.url("/feed");
  }
  EXPECT_EQ(request(closed_port), std::nullopt) << "nothing listens there";

  HttpsServer server;
  server.on("/feed", Answer(200, "news"));
  {
    // Overrides the fixture's CA variable for this block only.
    EnvVar system_store_only("CURL_CA_BUNDLE", nullptr);
    EXPECT_EQ(request(server.url("/feed")), std::nullopt) << "the test CA is not in the system's store";
  }
  // The connection was made and counted, so the failure lies in the handshake and not in reaching
  // the server.
  EXPECT_EQ(server.connections(), 1u);
  EXPECT_TRUE(server.requests().empty()) << "nothing is sent before the certificate is checked";

  EXPECT_EQ(request("ftp://127.0.0.1/feed"), std::nullopt) << "only http and https";
}

TEST_F(Transport, AnHttpsRequestIsNotRedirectedToPlainHttp) {
  HttpsServer plain(HttpsServer::Scheme::Http);
  plain.on("/ping", Answer(200, "pong"));
  HttpsServer server;
  server.on("/ping", redirect(plain.url("/ping?b=install-id")));
  EXPECT_EQ(request(server.url("/ping")), std::nullopt);
  // The redirect is refused before the plain server is contacted, so the query in its address
  // never travels unencrypted.
  EXPECT_EQ(plain.connections(), 0u);
  // Plain http itself may be asked, and may lead to https.
  HttpsServer target;
  target.on("/ping", Answer(200, "pong"));
  plain.on("/up", redirect(target.url("/ping")));
  EXPECT_EQ(request(plain.url("/up")), (HttpResponse{200, "pong"}));
}

TEST_F(Transport, HeadersAndBodiesAsSent) {
  HttpsServer server;
  server.on("/post", Answer(200, "ok"));
  const HttpHeaders extra = {{"X-First", "1"}, {"X-Second", "2"}};
  struct Case {
    const char* name;
    bool post;
    std::optional<std::string> body;
    std::string method;
    std::string sent_body;
    std::optional<std::string> content_type;
  };
  // A body is sent only with POST, and the JSON content type only with a body: the GET is given
  // one and sends neither.
  const Case cases[] = {
      {"POST with a body", true, "{\"a\":1}", "POST", "{\"a\":1}", "application/json"},
      {"POST without one", true, std::nullopt, "POST", "", std::nullopt},
      {"GET with a body", false, "{\"a\":1}", "GET", "", std::nullopt},
  };
  for (const Case& c : cases) {
    // The server is shared by all cases and keeps their requests, so each case checks that exactly
    // one was added.
    size_t before = server.requests().size();
    EXPECT_EQ(run_task(host_, http_request(server.url("/post"), "telemetry", 5s, c.post, extra, c.body)),
              (HttpResponse{200, "ok"}))
        << c.name;
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), before + 1) << c.name;
    const Request& r = seen.back();
    EXPECT_EQ(r.method, c.method) << c.name;
    EXPECT_EQ(r.body, c.sent_body) << c.name;
    EXPECT_EQ(r.header("Content-Type"), c.content_type) << c.name;
    // libcurl may itself add "Expect: 100-continue" to a POST and then wait for the server's
    // go-ahead.
    EXPECT_EQ(r.header("Expect"), std::nullopt) << c.name;
    EXPECT_EQ(r.header("User-Agent"), "sonivera/0.1.67 (telemetry)") << c.name;

    // User-Agent, then the extra headers in their order, then Content-Type.
    auto names = r.header_names();
    std::vector<std::string> order;
    // Keeps only the headers whose order is promised; libcurl adds others of its own, such as
    // Host.
    std::copy_if(names.begin(), names.end(), std::back_inserter(order), [](const std::string& n) {
      return n == "User-Agent" || n == "X-First" || n == "X-Second" || n == "Content-Type";
    });
    std::vector<std::string> want = {"User-Agent", "X-First", "X-Second"};
    if (c.content_type) want.push_back("Content-Type");
    EXPECT_EQ(order, want) << c.name;
  }
}

std::optional<HttpResponse> throwing_send(HttpRequest) { throw std::runtime_error("the job failed"); }

TEST_F(Transport, AJobThatThrowsYieldsNone) {
  // The address is never contacted, because throwing_send replaces the sending step and throws at
  // once; the exception must end as nullopt and not reach the waiting task.
  HttpRequest request{"https://127.0.0.1:1/", "sonivera/0.1.67 (notice)", {}, std::nullopt, 1s, false};
  EXPECT_EQ(run_task(host_, run_http_request(std::move(request), throwing_send)), std::nullopt);
}

TEST_F(Transport, TheTestSiteIsReadAtEveryRequest) {
  HttpsServer first, second;
  first.on("/ping", Answer(200, "first"));
  second.on("/ping", Answer(200, "second"));
  {
    EnvVar site("HEARTHFRAME_TEST_SITE", first.origin().c_str());
    EXPECT_EQ(get(maker_site() + "/ping"), "first");
  }
  EnvVar site("HEARTHFRAME_TEST_SITE", second.origin().c_str());
  EXPECT_EQ(get(maker_site() + "/ping"), "second");
  // One request each: the second call neither reused the first site nor asked it again.
  EXPECT_EQ(first.requests().size(), 1u);
  EXPECT_EQ(second.requests().size(), 1u);
}

}  // namespace
