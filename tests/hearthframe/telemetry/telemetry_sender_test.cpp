/*
 * Tests the way of a queued usage event from the queue file to the request address.
 * read_event_batch picks the lines to send, ping_document turns them into JSON, ping_request_url
 * packs that into a query parameter, and drop_sent_events takes delivered lines off the front of
 * the queue. The last test runs telemetry_sender itself on a test host and checks its banner
 * signal and the lines it records. Tests that need the identity or the files run in a process of
 * their own and read state and queue back through TelemetryEnv.
 */
#include "hearthframe/telemetry/telemetry_sender.h"

#include <gtest/gtest.h>

#include "hearthframe/http/http.h"
#include "hearthframe/telemetry/usage_events.h"
#include "support/env_var.h"
#include "support/own_process.h"
#include "support/telemetry_env.h"
#include "ui/test_host.h"

namespace {

using namespace hearthframe;
using namespace hearthframe::telemetry;
using namespace sonivera::testing;
using namespace std::chrono_literals;

constexpr uint64_t kNow = kTestNow;
constexpr uint64_t kWeek = 7 * 24 * 3600;

// A sender's start needs no network; the cycles' requests are tested against
// the loopback server with the application's own transport.
int g_requests = 0;
// Counts a request when the body runs and gives no response, so a test can show that nothing was
// sent.
ui::Task<std::optional<HttpResponse>> counting_transport(HttpRequest) {
  ++g_requests;
  co_return std::nullopt;
}
const AppIdentity kQuill{"quill", "Quill", "2.3.4", "quillfolder", counting_transport};

// The identity and a consenting installation, in a process of the test's own.
void consenting_process(const std::function<void(TelemetryEnv&)>& body) {
  in_own_process([&] {
    set_app_identity(kQuill);
    TelemetryEnv env;
    // Saved before the body runs, because read_event_batch gives no batch without an install id in
    // the state.
    env.save_state(consenting_state());
    body(env);
  });
}

// A line counts with its newline: 40 lines of 99 + 1 bytes make exactly 4000, while 39 lines of
// 101 make 3939 and a fortieth would make 4040. The first line goes even when it alone is over the
// limit, since a batch without it would be empty and the lines behind it would have to wait.
TEST(EventBatch, TakesUpTo4000BytesOfLinesButAlwaysTheFirst) {
  consenting_process([](TelemetryEnv& env) {
    struct Case {
      const char* name;
      std::vector<Line> queue;
      size_t taken;
    };
    const Case cases[] = {
        {"lines of 99 bytes and a newline", sized_lines(100, 99), 40},
        {"one byte more each", sized_lines(100, 100), 39},
        {"one line of 5,000 bytes", sized_lines(2, 5000), 1},
        {"a small line, then a big one", {line_of_size(60, kNow), line_of_size(5000, kNow, 1)}, 1},
    };
    for (const Case& c : cases) {
      env.write_lines(c.queue);
      auto batch = read_event_batch(env.dir(), kNow);
      ASSERT_TRUE(batch) << c.name;
      EXPECT_EQ(batch->install_id, consenting_state().install_id) << c.name;
      // The batch must be the front of the queue in unchanged order, because drop_sent_events
      // later removes lines by count from the front.
      EXPECT_EQ(batch->lines, std::vector<Line>(c.queue.begin(), c.queue.begin() + c.taken)) << c.name;
      EXPECT_EQ(env.lines(), c.queue) << c.name << ": reading changes nothing";
    }
  });
}

TEST(EventBatch, OldAndUnreadableLinesLeaveTheQueueBlankOnesAloneDoNot) {
  consenting_process([](TelemetryEnv& env) {
    const Line fresh = line_of_size(60, kNow, 1);
    // An age of exactly kWeek is still kept; the next line is one second older and is dropped.
    const Line a_week_old = line_of_size(60, kNow - kWeek, 2);
    const Line older = line_of_size(60, kNow - kWeek - 1, 3);
    const Line eight_days = line_of_size(60, kNow - 8 * 24 * 3600, 4);
    const Line far_future = line_of_size(60, UINT64_MAX, 5);  // the expiry saturates

    // The third line breaks off inside a string and must not spoil the lines after it. Those kept
    // stay in their order.
    write_text(env.queue(), line_text(eight_days) + line_text(fresh) + "{\"n\":\"cut\n" + line_text(older) + line_text(a_week_old) +
                                line_text(far_future));
    auto batch = read_event_batch(env.dir(), kNow);
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->lines, (std::vector<Line>{fresh, a_week_old, far_future}));
    EXPECT_EQ(read_text(env.queue()), line_text(fresh) + line_text(a_week_old) + line_text(far_future)) << "rewritten";

    // Blank covers an empty line, spaces and a lone carriage return. The batch skips them, but the
    // file keeps them byte for byte when there is nothing else to drop.
    const std::string with_blanks = "\n" + line_text(fresh) + "  \r\n\r\n" + line_text(a_week_old);
    write_text(env.queue(), with_blanks);
    batch = read_event_batch(env.dir(), kNow);
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->lines, (std::vector<Line>{fresh, a_week_old}));
    EXPECT_EQ(read_text(env.queue()), with_blanks) << "blank lines alone cause no rewrite";

    // One line goes for its age and one for its form. With nothing left the file is removed, not
    // emptied, and the next read gives the same nullopt for a missing queue.
    write_text(env.queue(), line_text(older) + "garbage\n");
    EXPECT_EQ(read_event_batch(env.dir(), kNow), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(env.queue())) << "no line kept: the file goes";
    EXPECT_EQ(read_event_batch(env.dir(), kNow), std::nullopt) << "no queue";
  });
}

TEST(EventBatch, NoneWithoutAnInstallId) {
  consenting_process([](TelemetryEnv& env) {
    State state = consenting_state();
    state.install_id.clear();
    env.save_state(state);
    env.write_lines(sized_lines(3, 60));
    EXPECT_EQ(read_event_batch(env.dir(), kNow), std::nullopt);
    // Refusing the batch costs no lines.
    EXPECT_EQ(env.lines().size(), 3u);
  });
}

// The count covers readable lines only. With 2 delivered, "oops" is passed over without being
// counted; counting it would leave lines[1] in the queue to be sent again. "{}" is valid JSON but
// does not come back as a line either.
TEST(DropSentEvents, SkipsTheDeliveredLinesAndDropsUnreadableOnesWhereverTheyStand) {
  consenting_process([](TelemetryEnv& env) {
    const auto lines = sized_lines(4, 60);
    write_text(env.queue(), line_text(lines[0]) + "oops\n" + line_text(lines[1]) + line_text(lines[2]) + "\n{}\n" + line_text(lines[3]));
    drop_sent_events(env.dir(), 2);
    EXPECT_EQ(env.lines(), (std::vector<Line>{lines[2], lines[3]}));
    drop_sent_events(env.dir(), 2);
    EXPECT_FALSE(std::filesystem::exists(env.queue())) << "everything went";
    drop_sent_events(env.dir(), 1);  // no queue: nothing happens
    EXPECT_FALSE(std::filesystem::exists(env.queue()));
  });
}

TEST(PingDocument, CompactWithKeysInByteOrder) {
  in_own_process([] {
    set_app_identity(kQuill);
    // Object keys come out sorted whatever order they were given in, here "to" before "a", while
    // the events keep the batch's order. The empty props of the second event leave no key in its
    // object.
    const EventBatch batch{{Line{"update_offered", 5, "L1", "2.3.4", {{"to", "3.0"}, {"a", "b"}}},
                            Line{"app_started", 6, "L1", "2.3.4", {}}},
                           "00112233445566778899aabbccddeeff"};
    EXPECT_EQ(ping_document(batch, kNow),
              R"({"app":"quill","arch":"x86_64","events":[)"
              R"({"av":"2.3.4","l":"L1","n":"update_offered","p":{"a":"b","to":"3.0"},"t":5},)"
              R"({"av":"2.3.4","l":"L1","n":"app_started","t":6}],)"
              R"("install_id":"00112233445566778899aabbccddeeff","os":"linux","sent_at":"2026-11-05T09:00:00Z","v":1})");
  });
}

TEST(PingRequest, TheDocumentFollowsInUnpaddedBase64url) {
  // Lengths of every remainder by three, and bytes that need "-" and "_".
  for (std::string document : {std::string("{}"), std::string("{\"a\"}"), std::string("{\"ab\"}"),
                               std::string("{\"s\":\"\xfb\xff\xbf?>\"}")}) {
    // The second address already has a query, so the parameter must join it with "&" instead of
    // "?".
    for (const char* address : {"https://example.invalid/ping", "https://example.invalid/ping?src=test"}) {
      const std::string url = ping_request_url(address, document);
      const std::string start = std::string(address) + (std::string_view(address).ends_with("test") ? "&b=" : "?b=");
      ASSERT_TRUE(url.starts_with(start)) << url;
      EXPECT_EQ(url.find_first_of("+/=", start.size()), std::string::npos) << url;
      // start ends in "b=", so going back two characters hands over the parameter together with
      // its name.
      EXPECT_EQ(ping_document_in(url.substr(start.size() - 2)), document) << url;
    }
  }
  // A fixed result pins the alphabet: the bytes fb ff 22 split into the six-bit values 62, 63, 60
  // and 34, written "-_8i". The document's 10 bytes give 14 characters, where padding would make
  // 16.
  EXPECT_EQ(ping_request_url("https://s.invalid/ping?src=test", "{\"s\":\"\xfb\xff\"}"),
            "https://s.invalid/ping?src=test&b=eyJzIjoi-_8ifQ");
}

TEST(TelemetrySender, OneAppStartedPerRunAndTheBannerOnlyWhileUnansweredAndNotOptedOut) {
  in_own_process([] {
    set_app_identity(kQuill);
    TelemetryEnv env;
    ui::TestHost host;
    // Each call spawns a further sender with a signal of its own and returns whether that sender
    // asked for the banner. Settling first gives it time to set the signal.
    auto start = [&] {
      ui::Signal<bool> show(false);
      ui::spawn(telemetry_sender(show, true));
      host.settle();
      return show.peek();
    };

    ui::Signal<bool> off(false);
    ui::spawn(telemetry_sender(off, false));
    host.settle();
    EXPECT_EQ(extra_environment(), nullptr) << "with usage statistics off the sender ends at once";

    mark_informed();
    EXPECT_TRUE(start()) << "shown, not answered";
    ASSERT_NE(extra_environment(), nullptr);
    auto lines = env.lines();
    // There was no installation yet, so the first event puts app_installed ahead of app_started.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].n, "app_started");

    EXPECT_TRUE(start()) << "a second banner strip";
    EXPECT_EQ(env.lines().size(), 2u) << "no second app_started";

    set_consent(true);
    EXPECT_FALSE(start()) << "answered yes";
    set_consent(false);
    EXPECT_FALSE(start()) << "answered no";
    // The no is saved by now, so the answer is taken out of the state to make the banner due
    // again.
    State unanswered = env.state();
    unanswered.consent.reset();
    env.save_state(unanswered);
    {
      EnvVar opted("DO_NOT_TRACK", "1");
      EXPECT_FALSE(start()) << "opted out";
    }
    EXPECT_TRUE(start());
    // The hour gives the senders time for their cycles. app_started is not recorded twice in a
    // run, so nothing has filled the queue again.
    host.advance(1h);
    EXPECT_EQ(g_requests, 0) << "a queue deleted by the no: nothing to send";
  });
}

}  // namespace
