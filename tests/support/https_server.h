// A loopback HTTP(S) server for the network tests. It answers from a script
// (status, headers, body, redirects, stalls, slow or oversize bodies, bodies
// without a Content-Length) and records every request byte for byte. The
// HTTPS side shows a certificate for 127.0.0.1 signed by a test CA that the
// openssl tool makes once per test process; a client trusts it through
// ca_file() (for libcurl and the curl tool: CURL_CA_BUNDLE).
//
//   HttpsServer server;                          // https://127.0.0.1:<port>
//   server.on("/latest.json", Answer(200, "{}"));
//   server.on("/old", redirect(server.url("/latest.json")));
//   server.on("/hang", stalled());
//   server.on("/echo", [](const Request& r) { return Answer(200, r.body); });
//   EnvVar ca("CURL_CA_BUNDLE", HttpsServer::ca_file().c_str());
//   ... requests to server.url("/latest.json") ...
//   server.requests()[0].header("User-Agent");   // also .raw, .body, .path()
//   server.connections();                        // TCP connections accepted
//
// Paths without a script answer 404. HttpsServer(Scheme::Http) serves plain
// HTTP (a redirect target that is not HTTPS, say). Connections are kept alive
// between requests unless the answer has no Content-Length or the client
// asks to close. Request bodies are read by their Content-Length; a request
// with "Expect: 100-continue" gets its 100 first. Scripts may be changed
// while the server runs; every member is safe to call from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace sonivera::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as it arrived.
struct Request {
  std::string raw;  // every byte received for it: request line, headers, body
  std::string method;
  std::string target;  // as on the request line, query included
  HeaderList headers;  // in the order received
  std::string body;
  size_t connection = 0;  // which accepted connection carried it, from 1

  // The first header of that name (any letter case), or none.
  std::optional<std::string> header(std::string_view name) const;
  // Names of the headers in the order received.
  std::vector<std::string> header_names() const;
  // The target without its query.
  std::string path() const;
};

// What the server sends back. Set the other fields by name:
//   Answer big(200, std::string(1 << 20, 'x')); big.content_length = false;
struct Answer {
  Answer() = default;
  Answer(int status, std::string body = {}) : status(status), body(std::move(body)) {}

  int status = 200;
  HeaderList headers;  // sent after the status line and Content-Length
  std::string body;
  // False: no Content-Length; the body ends when the server closes.
  bool content_length = true;
  // Reads the request and answers nothing until the client goes or the
  // server stops.
  bool stall = false;
  // Sends the head and this many bytes of the body, then holds as a stall.
  std::optional<size_t> stall_after_body_bytes;
  // A slow body: pieces of this many bytes with a pause before each.
  size_t piece_bytes = 0;
  std::chrono::milliseconds pause{0};
};

// A redirect to `location`.
Answer redirect(std::string location, int status = 302);
// An answer that never comes.
Answer stalled();

class HttpsServer {
 public:
  enum class Scheme { Https, Http };
  using Handler = std::function<Answer(const Request&)>;

  explicit HttpsServer(Scheme scheme = Scheme::Https);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  // Answers requests whose path (the target without its query) is `path`.
  void on(std::string path, Answer answer);
  void on(std::string path, Handler handler);
  // Answers the requests no path script takes (instead of 404).
  void otherwise(Handler handler);

  uint16_t port() const { return port_; }
  // "https://127.0.0.1:<port>" (or http://), no slash at the end.
  std::string origin() const;
  // The origin followed by `path`.
  std::string url(std::string_view path = "/") const;

  // Every request received so far, in arrival order.
  std::vector<Request> requests() const;
  // TCP connections accepted so far, TLS handshakes that failed included.
  size_t connections() const;

  // The test CA's certificate (PEM), made on first use.
  static const std::filesystem::path& ca_file();

 private:
  struct Tls;
  class Link;

  void accept_loop();
  void serve(int fd, size_t number);
  Answer answer_for(const Request& request) const;
  bool send_answer(Link& link, const Answer& answer);
  void hold(Link& link);
  // Waits `d` unless the server stops first; false when it stopped.
  bool pause(std::chrono::milliseconds d);

  Scheme scheme_;
  std::unique_ptr<Tls> tls_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::map<std::string, Handler> scripts_;
  Handler otherwise_;
  std::vector<Request> requests_;
  size_t connections_ = 0;
  std::vector<int> open_fds_;
  std::vector<std::thread> connection_threads_;
  std::thread accept_thread_;
};

}  // namespace sonivera::testing
