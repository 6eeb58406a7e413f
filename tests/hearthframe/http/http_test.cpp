/*
 * Checks how http_request and http_get turn their arguments into one HttpRequest for the app
 * identity's transport, and what they make of its answer. recording_transport takes the network's
 * place: it keeps each request in g_sent and gives back g_answer, which a test sets beforehand.
 * The first identity set stays, so each test body runs through in_own_process and starts without
 * one.
 */
#include "hearthframe/http/http.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/own_process.h"
#include "support/run_task.h"

namespace {

using namespace hearthframe;
using namespace std::chrono_literals;
using sonivera::testing::in_own_process;
using sonivera::testing::run_task;

// A transport that records what it is given and answers from a script. A
// plain function, as the identity wants, so its state is global.
std::vector<HttpRequest> g_sent;
std::optional<HttpResponse> g_answer;

ui::Task<std::optional<HttpResponse>> recording_transport(HttpRequest request) {
  g_sent.push_back(std::move(request));
  co_return g_answer;
}

const AppIdentity kQuill{"quill", "Quill", "2.3.4", "quillfolder", recording_transport};

TEST(AppIdentity, UnsetNothingIsSentThenTheFirstOneSetStays) {
  in_own_process([] {
    ui::TestHost host;
    EXPECT_EQ(app_identity(), nullptr);
    // Set before there is an identity, so that the empty results below can't come from a missing
    // answer.
    g_answer = HttpResponse{200, "body"};
    EXPECT_EQ(run_task(host, http_get("https://example.invalid/feed", "notice", 5s)), std::nullopt);
    EXPECT_EQ(run_task(host, http_request("https://example.invalid/", "updater", 5s, true, {}, "{}")), std::nullopt);
    EXPECT_TRUE(g_sent.empty()) << "no transport without an identity";

    set_app_identity(kQuill);
    // This one has no transport, so the "body" at the end can only come through the first.
    set_app_identity(AppIdentity{"other", "Other", "9.9.9", "elsewhere", nullptr});
    ASSERT_NE(app_identity(), nullptr);
    EXPECT_EQ(*app_identity(), kQuill);
    EXPECT_EQ(run_task(host, http_get("https://example.invalid/feed", "notice", 5s)), "body");
  });
}

TEST(HttpRequest, BuildsTheRequestAndYieldsTheTransportsAnswerUnchanged) {
  in_own_process([] {
    ui::TestHost host;
    set_app_identity(kQuill);
    g_answer = HttpResponse{503, "busy"};
    std::string url = "https://example.invalid/ping?b=1";
    auto pending = http_request(url, "telemetry", 2s, true, {{"X-First", "1"}, {"X-Second", "2"}}, "{\"a\":1}");
    url = "changed after the call";  // the request owns its copy
    // http_request leaves the status alone: a 503 comes back whole, where http_get would yield
    // nothing.
    EXPECT_EQ(run_task(host, std::move(pending)), (HttpResponse{503, "busy"}));
    ASSERT_EQ(g_sent.size(), 1u);
    // The second text joins the identity's first and third fields with the purpose passed to the
    // call: "quill", "2.3.4" and "telemetry".
    HttpRequest want{"https://example.invalid/ping?b=1", "quill/2.3.4 (telemetry)",
                     {{"X-First", "1"}, {"X-Second", "2"}}, "{\"a\":1}", 2s, true};
    EXPECT_EQ(g_sent[0], want);
  });
}

TEST(HttpGet, YieldsTheBodyOfA2xxAnswerOnly) {
  in_own_process([] {
    ui::TestHost host;
    set_app_identity(kQuill);
    struct Case {
      const char* name;
      std::optional<HttpResponse> answer;
      std::optional<std::string> expected;
    };
    // 200 and 299 are the two ends of the accepted range, and 199 lies just below it. The 204 case
    // keeps an empty body apart from no result: the caller gets a present, empty string.
    const Case cases[] = {
        {"no answer", std::nullopt, std::nullopt},
        {"199", HttpResponse{199, "x"}, std::nullopt},
        {"200", HttpResponse{200, "feed"}, "feed"},
        {"204, empty and present", HttpResponse{204, ""}, ""},
        {"299", HttpResponse{299, "edge"}, "edge"},
        {"301", HttpResponse{301, "moved"}, std::nullopt},
        {"404 with a body", HttpResponse{404, "missing"}, std::nullopt},
        {"500", HttpResponse{500, "oops"}, std::nullopt},
    };
    for (const Case& c : cases) {
      g_sent.clear();
      g_answer = c.answer;
      EXPECT_EQ(run_task(host, http_get("https://example.invalid/n", "notice", 5s)), c.expected) << c.name;
      ASSERT_EQ(g_sent.size(), 1u) << c.name;
      EXPECT_EQ(g_sent[0], (HttpRequest{"https://example.invalid/n", "quill/2.3.4 (notice)", {}, std::nullopt, 5s, false}))
          << c.name;
    }
  });
}

}  // namespace
