/*
 * Fetches pages through tool_http_agent() from a server that the test itself starts, and checks
 * how a body is read, what is refused and how errors are worded. Where a connection is meant to
 * succeed, Trusted names the server's CA in kReleaseCaFileVariable for as long as it lives, so it
 * has to exist before get() is called. A failed get() gives an error whose whole text is compared.
 */
#include "app/tools/tool_http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "support/env_var.h"
#include "support/https_server.h"

namespace sonivera {
namespace {

using testing::Answer;
using testing::EnvVar;
using testing::HttpsServer;

struct Trusted {
  HttpsServer server;
  EnvVar ca{kReleaseCaFileVariable, HttpsServer::ca_file().c_str()};
};

TEST(ToolHttp, ReadsTheBodyInPiecesOfAtMost64KiB) {
  Trusted t;
  std::string body(300 * 1024, '\0');
  // i * 7 alone repeats every 256 bytes, so blocks 64 KiB apart would be equal. i / 251 grows by
  // 261 or 262 over that distance, which makes a lost or swapped block show.
  for (size_t i = 0; i < body.size(); ++i) body[i] = char(i * 7 + i / 251);
  Answer slow(200, body);
  slow.piece_bytes = 100 * 1024;
  slow.pause = std::chrono::milliseconds(5);
  t.server.on("/big", slow);
  auto response = tool_http_agent().get(t.server.url("/big"));
  ASSERT_TRUE(response) << response.error().text();
  EXPECT_EQ(response->header("CONTENT-LENGTH"), std::to_string(body.size()));
  // Larger than one read may return, so the limit checked below comes from read() and not from the
  // buffer's size.
  std::vector<char> buffer(kToolReadBytes + 1000);
  std::string got;
  for (;;) {
    auto n = response->read(buffer);
    ASSERT_TRUE(n) << n.error().text();
    if (*n == 0) break;
    EXPECT_LE(*n, kToolReadBytes);
    got.append(buffer.data(), *n);
  }
  EXPECT_EQ(got, body);
}

TEST(ToolHttp, FetchesNothingOverPlainHttp) {
  HttpsServer plain(HttpsServer::Scheme::Http);
  plain.on("/list", Answer(200, "list"));
  auto response = tool_http_agent().get(plain.url("/list"));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().text(), "Could not download " + plain.url("/list") + ": only https addresses are fetched");
  // No connection at all: the address is refused before the server is contacted.
  EXPECT_EQ(plain.connections(), 0u);
}

TEST(ToolHttp, TheCancelTestIsAskedWhileTheServerIsSilent) {
  Trusted t;
  t.server.on("/hang", testing::stalled());
  std::atomic<int> asked{0};
  // Yes from the third question on: the first ones come while nothing arrives.
  auto response = tool_http_agent().get(t.server.url("/hang"), [&] { return ++asked > 2; });
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().text(), "cancelled");
}

TEST(ToolHttp, AnUnreadableExtraCaFileIsAFailure) {
  HttpsServer server;
  server.on("/list", Answer(200, "list"));
  EnvVar ca(kReleaseCaFileVariable, "/nonexistent/ca.pem");
  auto response = tool_http_agent().get(server.url("/list"));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().text(),
            "Could not download " + server.url("/list") + ": could not read the CA file /nonexistent/ca.pem");
}

}  // namespace
}  // namespace sonivera
