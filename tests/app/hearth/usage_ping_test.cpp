// The usage-statistics sender end to end: the queue goes out through this
// application's identity and libcurl to the loopback server standing in for
// the maker's site, on the test host's virtual time.
#include <gtest/gtest.h>

#include <atomic>

#include "app/hearth/app_identity.h"
#include "hearthframe/telemetry/telemetry_sender.h"
#include "hearthframe/telemetry/usage_events.h"
#include "support/env_var.h"
#include "support/https_server.h"
#include "support/own_process.h"
#include "support/telemetry_env.h"
#include "ui/test_host.h"

namespace {

using namespace hearthframe;
using namespace hearthframe::telemetry;
using namespace sonivera::testing;
using namespace std::chrono_literals;

// The tests fill the queue file, move virtual time to a sending cycle and compare the documents
// the loopback server received with those expected. with_started_sender saves the consent, starts
// the sender and lets it record app_started before the test's body runs. The first cycle comes 10
// s after the start and the following ones 300 s apart. Lines leave the queue once their batch is
// answered with success, so the file's content after a cycle is checked as closely as the
// requests.
constexpr uint64_t kNow = kTestNow;

// The maker's site: "/ping" answers with `status` and, at each request, notes
// what the queue held then.
struct PingSite {
  // The handler needs this->queue: the plain name would mean the constructor's parameter, which
  // has already been moved from. It reads the file before answering, so the noted text still holds
  // the batch being sent.
  explicit PingSite(std::filesystem::path queue) : queue(std::move(queue)) {
    server.on("/ping", [this](const Request&) {
      std::lock_guard hold(mutex);
      queue_at_request.push_back(read_text(this->queue));
      return Answer(status.load());
    });
  }

  // The decoded documents of the requests so far, in order.
  std::vector<std::string> documents() const {
    std::vector<std::string> out;
    // A target that cannot be decoded keeps its place in the list, so the documents stay aligned
    // with the requests.
    for (const Request& r : server.requests()) out.push_back(ping_document_in(r.target).value_or("undecodable"));
    return out;
  }
  std::vector<std::string> queues_seen() {
    std::lock_guard hold(mutex);
    return queue_at_request;
  }

  std::filesystem::path queue;
  // Declared before the variable that takes its origin.
  HttpsServer server;
  EnvVar site{"HEARTHFRAME_TEST_SITE", server.origin().c_str()};
  EnvVar ca{"CURL_CA_BUNDLE", HttpsServer::ca_file().c_str()};
  // Atomic, because a test changes it between cycles while the handler reads it without any other
  // guard.
  std::atomic<int> status{200};
  std::mutex mutex;
  std::vector<std::string> queue_at_request;
};

// A consenting installation whose sender has started (and recorded its
// app_started), in a process of its own: the sender's start is once a run.
void with_started_sender(const std::function<void(TelemetryEnv&, PingSite&, ui::TestHost&)>& body) {
  in_own_process([&] {
    set_app_identity(sonivera::sonivera_identity());
    TelemetryEnv env;
    // Must come before the sender starts, which would otherwise find the question still open and
    // show the consent banner.
    env.save_state(consenting_state());
    PingSite site(env.queue());
    ui::TestHost host;
    ui::Signal<bool> show_consent(false);
    ui::spawn(telemetry_sender(show_consent, true));
    // Runs the sender up to its first wait without moving time, so the 10 s still lie wholly ahead
    // of the test's body.
    host.settle();
    // Guards the access to the first line, and on failure the body does not run.
    ASSERT_EQ(env.lines().size(), 1u);
    EXPECT_EQ(env.lines()[0].n, "app_started");
    EXPECT_FALSE(show_consent.peek()) << "answered already";
    body(env, site, host);
  });
}

// The document a batch of these lines goes out as.
std::string document_of(const std::vector<Line>& lines, size_t from, size_t to) {
  return ping_document(EventBatch{{lines.begin() + from, lines.begin() + to}, consenting_state().install_id}, kNow);
}

TEST(UsagePing, TheQueueGoesOutInBatchesTenSecondsAfterTheStart) {
  with_started_sender([](TelemetryEnv& env, PingSite& site, ui::TestHost& host) {
    const auto lines = sized_lines(100, 99);
    // Replaces the queue, the recorded app_started included, which is why the 100 lines go out as
    // 40, 40 and 20 with nothing before them.
    env.write_lines(lines);
    host.advance(9s);
    EXPECT_EQ(site.server.connections(), 0u);
    host.advance(1s);

    EXPECT_EQ(site.documents(),
              (std::vector<std::string>{document_of(lines, 0, 40), document_of(lines, 40, 80), document_of(lines, 80, 100)}));
    const auto requests = site.server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_TRUE(requests[0].target.starts_with("/ping?b=")) << requests[0].target;
    EXPECT_EQ(requests[0].header("User-Agent"), "sonivera/0.1.67 (telemetry)");
    const std::string document = site.documents()[0];
    // Compared as text, so the order of the keys counts as well: app, arch and events at the
    // front, os, sent_at and v at the end.
    EXPECT_TRUE(document.starts_with(R"({"app":"sonivera","arch":"x86_64","events":[{"av":"1.0","l":"launch","n":"e0_)"))
        << document;
    EXPECT_TRUE(document.ends_with(R"(,"os":"linux","sent_at":"2026-11-05T09:00:00Z","v":1})")) << document;
    // A queue sent to its end is removed, not left behind as an empty file.
    EXPECT_FALSE(std::filesystem::exists(env.queue())) << "everything went";
  });
}

TEST(UsagePing, TenBatchesACycleAndTheRestAtTheNextOne) {
  with_started_sender([](TelemetryEnv& env, PingSite& site, ui::TestHost& host) {
    const auto lines = sized_lines(440, 99);  // eleven full batches
    env.write_lines(lines);
    host.advance(10s);
    EXPECT_EQ(site.server.requests().size(), 10u);
    EXPECT_EQ(env.lines(), std::vector<Line>(lines.begin() + 400, lines.end()));
    // One second short of the 300 s between cycles; the next step reaches it.
    host.advance(299s);
    EXPECT_EQ(site.server.requests().size(), 10u);
    host.advance(1s);
    ASSERT_EQ(site.server.requests().size(), 11u);
    EXPECT_EQ(site.documents()[10], document_of(lines, 400, 440));
    EXPECT_FALSE(std::filesystem::exists(env.queue()));
  });
}

TEST(UsagePing, AFailedAnswerKeepsEveryLineAndEndsTheCycle) {
  with_started_sender([](TelemetryEnv& env, PingSite& site, ui::TestHost& host) {
    const auto lines = sized_lines(100, 99);
    env.write_lines(lines);
    site.status = 500;
    host.advance(10s);
    // The failed first batch stops the cycle, so the other two are not tried.
    EXPECT_EQ(site.server.requests().size(), 1u);
    EXPECT_EQ(env.lines(), lines);
    // Any success status in the 200s other than 200 itself is tried here with 204: it empties the
    // queue too. The total of 4 is the failed request plus three batches.
    site.status = 204;
    host.advance(300s);
    EXPECT_EQ(site.server.requests().size(), 4u) << "retried at the next cycle";
    EXPECT_FALSE(std::filesystem::exists(env.queue()));
  });
}

TEST(UsagePing, OldAndUnreadableLinesLeaveBeforeAnythingIsSentABigLineGoesAlone) {
  with_started_sender([](TelemetryEnv& env, PingSite& site, ui::TestHost& host) {
    // Eight days before now, which is past the age at which a line is dropped.
    const Line old = line_of_size(60, kNow - 8 * 24 * 3600, 1);
    const Line big = line_of_size(5000, kNow, 2);
    const auto small = sized_lines(2, 60);
    // The file holds an old line, a broken one, the big one and two small ones. The first two
    // vanish, the 5000 one fills a request by itself, and the small ones share the next.
    write_text(env.queue(), line_text(old) + "{\"n\":\n" + line_text(big) + line_text(small[0]) + line_text(small[1]));
    host.advance(10s);
    EXPECT_EQ(site.documents(),
              (std::vector<std::string>{document_of({big}, 0, 1), document_of(small, 0, 2)}));
    const auto seen = site.queues_seen();
    ASSERT_EQ(seen.size(), 2u);
    // The big line is still in the queue while its own request is being answered: lines are taken
    // out after the answer, not before.
    EXPECT_EQ(seen[0], line_text(big) + line_text(small[0]) + line_text(small[1])) << "cleaned before the first request";
  });
}

TEST(UsagePing, TwoSendersOfOneProcessNeverSendALineTwice) {
  with_started_sender([](TelemetryEnv& env, PingSite& site, ui::TestHost& host) {
    ui::Signal<bool> show_consent(false);
    ui::spawn(telemetry_sender(show_consent, true));  // a second banner strip
    host.settle();
    EXPECT_EQ(env.lines().size(), 1u) << "no second app_started";
    const auto lines = sized_lines(100, 99);
    env.write_lines(lines);
    // No time has passed since either start, so both senders wake at the same 10 s. Exactly three
    // documents mean that each line went out once.
    host.advance(10s);  // both cycles are due now
    EXPECT_EQ(site.documents(),
              (std::vector<std::string>{document_of(lines, 0, 40), document_of(lines, 40, 80), document_of(lines, 80, 100)}));
  });
}

TEST(UsagePing, NothingIsSentAfterANoOrUnderAnOptOut) {
  with_started_sender([](TelemetryEnv& env, PingSite& site, ui::TestHost& host) {
    const auto lines = sized_lines(5, 60);
    State refused = consenting_state();
    refused.consent = false;
    // Saved after the sender has started, so this also checks that the consent is read again at
    // the cycle and not kept from the start.
    env.save_state(refused);
    env.write_lines(lines);
    host.advance(10s);
    {
      // With the consent given again, the variable alone holds back the cycle at 310 s. It ends
      // with this block, so the cycle at 610 s sends the five lines in one request.
      env.save_state(consenting_state());
      EnvVar opted("SONIVERA_NO_TELEMETRY", "yes");
      host.advance(300s);
    }
    EXPECT_EQ(site.server.connections(), 0u);
    EXPECT_EQ(env.lines(), lines) << "the queue stays as it is";
    host.advance(300s);
    EXPECT_EQ(site.server.requests().size(), 1u);
  });
}

}  // namespace
