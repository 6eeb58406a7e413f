// The test server is checked with a raw socket client of its own (OpenSSL
// for TLS), so what it records and sends is seen byte for byte, without an
// HTTP library in between.
#include "support/https_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace {

using namespace sonivera::testing;
using namespace std::chrono_literals;

// A blocking client that holds received bytes in pending_ until a read call takes them. The read
// calls all go through fill(), which alone decides whether the stream has ended and how.
class Client {
 public:
  // Connects; with TLS, trusts only `ca` and checks the address 127.0.0.1.
  Client(uint16_t port, const std::filesystem::path* ca) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // Without a CA the connection stays plain TCP, whichever scheme the server speaks; the failed
    // handshake test relies on that.
    if (!connected_ || !ca) return;
    ctx_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(ctx_, ca->c_str(), nullptr);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    // A read that finds only a session ticket returns instead of blocking on
    // the socket for data that may never come.
    SSL_CTX_clear_mode(ctx_, SSL_MODE_AUTO_RETRY);
    ssl_ = SSL_new(ctx_);
    // Has the handshake match the certificate's IP entry as well as its signature, so a
    // certificate for another address fails.
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), "127.0.0.1");
    SSL_set_fd(ssl_, fd_);
    connected_ = SSL_connect(ssl_) == 1 && SSL_get_verify_result(ssl_) == X509_V_OK;
    ERR_clear_error();
  }
  ~Client() {
    // Freed without SSL_shutdown, so the server sees the socket close with no close_notify from
    // this side.
    if (ssl_) SSL_free(ssl_);
    if (ctx_) SSL_CTX_free(ctx_);
    ::close(fd_);
  }

  bool connected() const { return connected_; }

  void send(std::string_view bytes) {
    if (ssl_)
      SSL_write(ssl_, bytes.data(), int(bytes.size()));
    else
      ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  // Whatever arrives until nothing more comes for `quiet`, or the end.
  std::string read_for(std::chrono::milliseconds quiet) {
    // The wait starts anew with each chunk, so `quiet` limits the gap between chunks and not the
    // total time.
    while (fill(quiet)) {
    }
    return std::exchange(pending_, {});
  }
  // The first bytes that arrive.
  std::string read_some() {
    while (pending_.empty() && fill(10s)) {
    }
    // Hands over the bytes and leaves pending_ empty for the next read.
    return std::exchange(pending_, {});
  }
  // Everything up to the server's close.
  std::string read_all() { return read_for(10s); }
  // One answer with a Content-Length; what follows it stays for the next read.
  std::string read_answer() {
    for (;;) {
      size_t head_end = pending_.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        // Relies on the exact spelling the server writes; 16 is the length of "Content-Length: ".
        // A match past the head belongs to the body and is ignored, and no match gives npos, which
        // also counts as length 0, as for a 204.
        size_t at = pending_.find("Content-Length: ");
        size_t length = at < head_end ? std::stoul(pending_.substr(at + 16)) : 0;
        size_t total = head_end + 4 + length;
        if (pending_.size() >= total) {
          std::string answer = pending_.substr(0, total);
          // Keeps bytes of a following answer, which matters when two requests were sent at once.
          pending_.erase(0, total);
          return answer;
        }
      }
      // On a timeout or an early end the incomplete bytes are returned, so the failing comparison
      // shows what did arrive.
      if (!fill(10s)) return std::exchange(pending_, {});
    }
  }

  bool ended() const { return ended_; }
  bool closed_cleanly() const { return closed_cleanly_; }

 private:
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  bool connected_ = false;
  bool ended_ = false;
  bool closed_cleanly_ = false;
  std::string pending_;

  // Reads one chunk into pending_; false when nothing came within `wait` or
  // the stream ended.
  bool fill(std::chrono::milliseconds wait) {
    if (ended_) return false;
    // OpenSSL may hold decrypted bytes that have already left the socket. Polling then would wait
    // for data that is already here.
    if (!(ssl_ && SSL_pending(ssl_) > 0)) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, int(wait.count())) <= 0) return false;
    }
    char buf[65536];
    int n = ssl_ ? SSL_read(ssl_, buf, sizeof buf) : int(::recv(fd_, buf, sizeof buf, 0));
    // Only a TLS record without body data, such as a session ticket, was read. True with nothing
    // appended makes the callers' loops try again.
    if (n <= 0 && ssl_ && SSL_get_error(ssl_, n) == SSL_ERROR_WANT_READ) return true;
    if (n <= 0) {
      // ZERO_RETURN means that the peer sent close_notify; a bare end of the stream gives another
      // error. Plain TCP has no such signal, so there any end counts as clean.
      closed_cleanly_ = !ssl_ || SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN;
      ERR_clear_error();
      ended_ = true;
      return false;
    }
    pending_.append(buf, size_t(n));
    return true;
  }
};

TEST(HttpsServer, RecordsTheRequestByteForByteAndSendsTheScriptedAnswer) {
  HttpsServer server;
  Answer answer;
  answer.status = 201;
  answer.headers = {{"X-One", "1"}, {"Content-Type", "text/plain"}};
  answer.body = "made";
  server.on("/items", answer);

  Client client(server.port(), &HttpsServer::ca_file());
  ASSERT_TRUE(client.connected()) << "the certificate is valid for 127.0.0.1 under the test CA";
  // The two spaces before "spaced" and the one after it must survive in raw, while header() gives
  // the trimmed value.
  const std::string sent =
      "POST /items?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Weird:  spaced \r\nContent-Length: 5\r\n\r\nhello";
  client.send(sent);
  // Also fixes the order of the head: Content-Length first, then the scripted headers in the order
  // given.
  EXPECT_EQ(client.read_answer(),
            "HTTP/1.1 201 Created\r\nContent-Length: 4\r\nX-One: 1\r\nContent-Type: text/plain\r\n\r\nmade");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const Request& r = requests[0];
  EXPECT_EQ(r.raw, sent);
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/items?x=1");
  EXPECT_EQ(r.path(), "/items");
  EXPECT_EQ(r.header("x-weird"), "spaced");
  EXPECT_EQ(r.header_names(), (std::vector<std::string>{"Host", "X-Weird", "Content-Length"}));
  EXPECT_EQ(r.body, "hello");
  EXPECT_EQ(server.connections(), 1u);
}

// Takes one connection through a fallback handler, a redirect and the built-in 404, so each answer
// must leave it usable until the client asks to close.
TEST(HttpsServer, KeepsTheConnectionForTheNextRequestAndAnswersUnscriptedPaths404) {
  HttpsServer server;
  server.otherwise([](const Request& r) {
    Answer a;
    a.body = "saw " + r.target;
    return a;
  });
  server.on("/gone", redirect("https://elsewhere.invalid/new", 301));
  Client client(server.port(), &HttpsServer::ca_file());
  ASSERT_TRUE(client.connected());
  // Both requests go out in one write, so the server must keep the second in its buffer while it
  // answers the first.
  client.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /gone HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(client.read_answer(), "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsaw /a");
  EXPECT_EQ(client.read_answer(),
            "HTTP/1.1 301 Moved Permanently\r\nContent-Length: 0\r\nLocation: https://elsewhere.invalid/new\r\n\r\n");
  // Removes the fallback, so the next unscripted path gets the 404. Both earlier answers have been
  // read by now, so the change cannot affect them.
  server.otherwise(nullptr);
  client.send("GET /b HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  // read_all() returns as soon as the server closes; its ten seconds pass only if the server fails
  // to.
  EXPECT_EQ(client.read_all(), "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
  EXPECT_TRUE(client.ended()) << "the client asked to close";

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) EXPECT_EQ(r.connection, 1u) << r.target;
  EXPECT_EQ(server.connections(), 1u);
}

TEST(HttpsServer, WithoutContentLengthTheBodyEndsAtACleanClose) {
  struct Case {
    const char* name;
    Answer answer;
  };
  Answer plain;
  plain.content_length = false;
  // Larger than one read of the client's 65536-byte buffer, so the body has to be put together
  // from several chunks.
  plain.body = std::string(300000, 'b');
  Answer slow = plain;
  // 300000 bytes make four pieces of 70000 and a last one of 20000, each after a pause.
  slow.piece_bytes = 70000;
  slow.pause = 1ms;
  for (const auto& c : {Case{"at once", plain}, Case{"in slow pieces", slow}}) {
    HttpsServer server;
    server.on("/", c.answer);
    Client client(server.port(), &HttpsServer::ca_file());
    ASSERT_TRUE(client.connected()) << c.name;
    client.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(client.read_all(), "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + c.answer.body) << c.name;
    // With no length to check against, the kind of close is all that tells a complete body from
    // one cut off.
    EXPECT_TRUE(client.closed_cleanly()) << c.name << ": close_notify, not a truncation";
  }
}

// The silent case sends not even a head; the partial one announces 10 bytes and stops after 4.
// Both must keep the connection open until the server is destroyed.
TEST(HttpsServer, AStallSendsNothingOrOnlyTheStartAndEndsWithTheServer) {
  struct Case {
    const char* name;
    Answer answer;
    std::string expected;
  };
  Answer silent;
  silent.stall = true;
  Answer partial;
  partial.body = "0123456789";
  partial.stall_after_body_bytes = 4;
  for (const auto& c : {Case{"silent", silent, ""},
                        Case{"after four bytes", partial, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123"}}) {
    // Held by pointer so that the test can destroy the server while the client still exists.
    auto server = std::make_unique<HttpsServer>();
    server->on("/", c.answer);
    Client client(server->port(), &HttpsServer::ca_file());
    ASSERT_TRUE(client.connected()) << c.name;
    client.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    // Returns after 300 ms of silence, and the check that follows shows that it was silence and
    // not a close.
    EXPECT_EQ(client.read_for(300ms), c.expected) << c.name;
    EXPECT_FALSE(client.ended()) << c.name;
    EXPECT_EQ(server->requests().size(), 1u) << c.name << ": the request is recorded before the stall";
    // The destructor shuts the connection's socket, which wakes the thread from its hold;
    // otherwise the join would never finish.
    server.reset();  // returns although the connection still stalls
    client.read_all();
    EXPECT_TRUE(client.ended()) << c.name;
  }
}

TEST(HttpsServer, ServesPlainHttpAndAnswersExpectContinue) {
  HttpsServer server(HttpsServer::Scheme::Http);
  // The handler echoes the request body in a header because a 204 carries no body; the body set
  // here must not show up, nor a Content-Length.
  server.on("/up", [](const Request& r) {
    Answer a;
    a.status = 204;
    a.body = "dropped for 204";
    a.headers = {{"X-Got", r.body}};
    return a;
  });
  EXPECT_EQ(server.url("/up"), "http://127.0.0.1:" + std::to_string(server.port()) + "/up");
  Client client(server.port(), nullptr);
  ASSERT_TRUE(client.connected());
  // Sends only the head. The three body bytes follow after the 100 has come, as a client that
  // expects it would do.
  client.send("PUT /up HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(client.read_some(), "HTTP/1.1 100 Continue\r\n\r\n");
  client.send("abc");
  EXPECT_EQ(client.read_answer(), "HTTP/1.1 204 No Content\r\nX-Got: abc\r\n\r\n");
  ASSERT_EQ(server.requests().size(), 1u);
  // The raw record joins head and body as if sent together; the interim 100 leaves no trace in it.
  EXPECT_EQ(server.requests()[0].raw,
            "PUT /up HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\nabc");
}

TEST(HttpsServer, AFailedHandshakeIsCountedAndTheServerGoesOn) {
  HttpsServer server;
  Client client(server.port(), nullptr);
  ASSERT_TRUE(client.connected()) << "plain TCP connects";
  client.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");  // plain HTTP to the TLS port
  // Waits for the server to give up on the handshake, so the second client connects after the
  // failure.
  client.read_all();
  Client second(server.port(), &HttpsServer::ca_file());
  EXPECT_TRUE(second.connected());
  // The failed connection counts too, but the request text sent on it was never parsed as one, so
  // the log stays empty.
  EXPECT_EQ(server.connections(), 2u);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
