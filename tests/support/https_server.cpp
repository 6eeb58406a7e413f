/*
 * Runs a small scripted web server on a loopback port. One thread accepts connections, and each
 * connection gets its own thread, which shakes hands, cuts requests out of the byte stream,
 * records each one and sends the answer that the scripts give for its path. The connection threads
 * share the scripts, the request log, the socket list and the stop flag under one mutex, which is
 * not held while a handler runs or an answer is written. Stopping sets the flag, shuts the sockets
 * so that blocked calls return, and then joins the threads.
 */
#include "support/https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <stdexcept>

#include "core/text.h"
#include "support/command.h"
#include "support/temp_dir.h"

namespace sonivera::testing {
namespace {

// A request head longer than this is refused: a test client gone wrong, not
// something worth buffering without end.
constexpr size_t kMaxHeadBytes = 1 << 20;

// Also compares the values "close" and "100-continue", which like header names may come in any
// letter case.
bool same_name(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

std::string_view reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

bool has_no_body(int status) { return status / 100 == 1 || status == 204 || status == 304; }

// The largest 64-bit value has 20 digits, so 24 bytes always suffice and the error code of
// to_chars needs no check.
std::string number_text(uint64_t n) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  return std::string(buf, end);
}

// The test CA and the 127.0.0.1 certificate it signed, made once per process
// in a folder that goes with the process.
struct Certificates {
  // Must stay the first member: the paths below are built from it, and members are initialized in
  // the order declared.
  TempDir dir;
  std::filesystem::path ca_cert = dir / "ca.pem";
  std::filesystem::path server_key = dir / "server.key";
  std::filesystem::path server_cert = dir / "server.pem";

  Certificates() {
    auto ca_key = (dir / "ca.key").string();
    auto csr = (dir / "server.csr").string();
    auto ext = dir / "server.ext";
    write_text(ext,
               "subjectAltName=IP:127.0.0.1\n"
               "basicConstraints=critical,CA:FALSE\n"
               "keyUsage=critical,digitalSignature\n"
               "extendedKeyUsage=serverAuth\n");
    // Elliptic-curve keys: made in milliseconds, where RSA keys take a while.
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    std::vector<std::string> make_ca = {"openssl", "req", "-x509"};
    make_ca.insert(make_ca.end(), ec.begin(), ec.end());
    make_ca.insert(make_ca.end(), {"-keyout", ca_key, "-out", ca_cert.string(), "-days", "2", "-subj",
                                   "/CN=Sonivera Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                                   "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    std::vector<std::string> make_request = {"openssl", "req", "-new"};
    make_request.insert(make_request.end(), ec.begin(), ec.end());
    make_request.insert(make_request.end(),
                        {"-keyout", server_key.string(), "-out", csr, "-subj", "/CN=127.0.0.1"});
    std::vector<std::string> sign = {"openssl", "x509", "-req", "-in", csr, "-CA", ca_cert.string(),
                                     "-CAkey", ca_key, "-set_serial", "2", "-days", "2",
                                     "-extfile", ext.string(), "-out", server_cert.string()};
    // The order matters: signing reads the CA certificate and key from the first command and the
    // request from the second. The first failure skips the rest.
    if (!run_command(make_ca) || !run_command(make_request) || !run_command(sign))
      throw std::runtime_error("https_server: the openssl tool could not make the test certificates");
  }
};

// The static is built on the first call, and other threads calling meanwhile wait for it. If the
// constructor throws, the next call tries again.
const Certificates& certificates() {
  static const Certificates certs;
  return certs;
}

}  // namespace

std::optional<std::string> Request::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (same_name(n, name)) return v;
  return std::nullopt;
}

std::vector<std::string> Request::header_names() const {
  std::vector<std::string> names;
  for (const auto& h : headers) names.push_back(h.first);
  return names;
}

// Without a '?' find gives npos and substr keeps the whole target; "/items?x=1" becomes "/items".
std::string Request::path() const { return target.substr(0, target.find('?')); }

Answer redirect(std::string location, int status) {
  Answer a(status);
  a.headers.emplace_back("Location", std::move(location));
  return a;
}

Answer stalled() {
  Answer a;
  a.stall = true;
  return a;
}

// Owns the TLS context that every connection's SSL object is made from. The destructor of the
// server joins the connection threads before this member goes.
struct HttpsServer::Tls {
  SSL_CTX* ctx = nullptr;
  ~Tls() { SSL_CTX_free(ctx); }
};

// One accepted connection, plain or TLS.
class HttpsServer::Link {
 public:
  // The descriptor is only borrowed: SSL_set_fd does not hand it over to SSL_free, and serve()
  // closes it after the link is gone. A null context makes a plain link.
  Link(int fd, SSL_CTX* ctx) : fd_(fd) {
    if (!ctx) return;
    ssl_ = SSL_new(ctx);
    SSL_set_fd(ssl_, fd);
  }
  ~Link() {
    // close_notify first: a client reading a body up to the close takes a bare
    // end of the stream as a truncation.
    if (ssl_ && handshaken_) SSL_shutdown(ssl_);
    SSL_free(ssl_);
  }

  // A plain link has nothing to negotiate and succeeds at once. The error queue belongs to the
  // thread, so it is emptied here rather than left for later OpenSSL calls.
  bool handshake() {
    if (!ssl_) return true;
    handshaken_ = SSL_accept(ssl_) == 1;
    ERR_clear_error();
    return handshaken_;
  }

  // Bytes read, 0 at the end of the stream or on an error.
  size_t read(char* buf, size_t n) {
    if (!ssl_) {
      ssize_t got = ::recv(fd_, buf, n, 0);
      return got > 0 ? size_t(got) : 0;
    }
    // SSL_read takes its length as an int, hence the cap.
    int got = SSL_read(ssl_, buf, int(std::min<size_t>(n, 1 << 30)));
    if (got <= 0) ERR_clear_error();
    return got > 0 ? size_t(got) : 0;
  }

  // Loops because one call may take only part of the data. False means the connection is of no
  // more use; some of the data may have gone out by then.
  bool write(std::string_view data) {
    while (!data.empty()) {
      size_t n = std::min<size_t>(data.size(), 1 << 20);
      ssize_t sent;
      if (ssl_) {
        sent = SSL_write(ssl_, data.data(), int(n));
        if (sent <= 0) ERR_clear_error();
      } else {
        sent = ::send(fd_, data.data(), n, MSG_NOSIGNAL);
      }
      if (sent <= 0) return false;
      data.remove_prefix(size_t(sent));
    }
    return true;
  }

  int fd() const { return fd_; }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  bool handshaken_ = false;
};

// The accept thread starts last, when the context, the listening socket and the port are all in
// place, since it uses them without further setup.
HttpsServer::HttpsServer(Scheme scheme) : scheme_(scheme) {
  // A client that hangs up mid-answer must not end the test program.
  std::signal(SIGPIPE, SIG_IGN);
  if (scheme_ == Scheme::Https) {
    const auto& certs = certificates();
    tls_ = std::make_unique<Tls>();
    tls_->ctx = SSL_CTX_new(TLS_server_method());
    if (!tls_->ctx || SSL_CTX_use_certificate_file(tls_->ctx, certs.server_cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_->ctx, certs.server_key.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("https_server: the test certificate could not be loaded");
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, so servers in parallel tests do not collide;
  // getsockname below reads back which one it was.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // The destructor does not run when a constructor throws, so the socket is closed by hand.
    if (listen_fd_ >= 0) ::close(listen_fd_);
    throw std::runtime_error("https_server: no loopback socket to listen on");
  }
  port_ = ntohs(addr.sin_port);
  accept_thread_ = std::thread([this] { accept_loop(); });
}

HttpsServer::~HttpsServer() {
  {
    std::lock_guard lock(mutex_);
    // Set before the sockets are shut: the accept loop, once woken, takes the mutex and must find
    // the flag. The mutex is released again before the joins, because serve() needs it to take its
    // socket off the list.
    stopping_ = true;
    // Wakes the accept and every read, write or hold in progress.
    ::shutdown(listen_fd_, SHUT_RDWR);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  // Shutting sockets does not wake a thread that sleeps in pause(); this does.
  stop_cv_.notify_all();
  accept_thread_.join();
  // No thread is added once the accept loop has ended.
  for (auto& t : connection_threads_) t.join();
  ::close(listen_fd_);
}

// Wraps the fixed answer in a handler, so answer_for() deals with one kind of script. Each request
// gets a copy.
void HttpsServer::on(std::string path, Answer answer) {
  on(std::move(path), [answer = std::move(answer)](const Request&) { return answer; });
}

// A second script for the same path replaces the first. An empty handler stays registered and
// gives 404, without falling back to otherwise().
void HttpsServer::on(std::string path, Handler handler) {
  std::lock_guard lock(mutex_);
  scripts_[std::move(path)] = std::move(handler);
}

void HttpsServer::otherwise(Handler handler) {
  std::lock_guard lock(mutex_);
  otherwise_ = std::move(handler);
}

std::string HttpsServer::origin() const {
  return std::string(scheme_ == Scheme::Https ? "https" : "http") + "://127.0.0.1:" + number_text(port_);
}

std::string HttpsServer::url(std::string_view path) const { return origin() + std::string(path); }

// Returns a copy, so the caller can go through it while connections keep adding requests.
std::vector<Request> HttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t HttpsServer::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

const std::filesystem::path& HttpsServer::ca_file() { return certificates().ca_cert; }

void HttpsServer::accept_loop() {
  for (;;) {
    // Waits without the mutex, so scripts and the log stay reachable while no client connects.
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard lock(mutex_);
    // A connection that slips in during the stop is closed here and gets no thread, so the
    // destructor's list of threads is final.
    if (stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) continue;
    // Counted before the handshake, which may still fail; the first connection is number 1.
    size_t number = ++connections_;
    // Listed before its thread starts, so a stop can always shut the socket and wake that thread.
    open_fds_.push_back(fd);
    connection_threads_.emplace_back([this, fd, number] { serve(fd, number); });
  }
}

// The inner block makes the link end before the descriptor is closed, so close_notify can still go
// out. The lock at its end is declared after the link and therefore released first.
void HttpsServer::serve(int fd, size_t number) {
  {
    Link link(fd, tls_ ? tls_->ctx : nullptr);
    // Lives across requests: a read may bring the start of the next request, which must be kept
    // for the next round.
    std::string buffer;
    char chunk[65536];
    auto fill = [&]() {
      size_t n = link.read(chunk, sizeof chunk);
      buffer.append(chunk, n);
      return n > 0;
    };
    bool open = link.handshake();
    while (open) {
      size_t head_end;
      // Stops at the blank line, at the size limit or at the end of the stream; the last two leave
      // head_end at npos and end the connection without an answer.
      while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos && buffer.size() < kMaxHeadBytes)
        if (!fill()) break;
      if (head_end == std::string::npos) break;
      head_end += 4;

      Request request;
      request.connection = number;
      // Leaves out the CRLF of the blank line but keeps the one ending the last header line, so
      // the request line always has an end to find. The views point into the buffer and must not
      // be used after the next fill().
      std::string_view head(buffer.data(), head_end - 2);
      size_t line_end = head.find("\r\n");
      std::string_view line = head.substr(0, line_end);
      // The target is what lies between the first and the last space. With only one space both
      // positions are equal and the target stays empty.
      size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
      request.method = std::string(line.substr(0, sp1));
      if (sp1 != std::string_view::npos && sp2 > sp1) request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
      for (size_t pos = line_end + 2; pos < head.size();) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string_view::npos) end = head.size();
        std::string_view h = head.substr(pos, end - pos);
        size_t colon = h.find(':');
        // A line without a colon is left out of the headers but remains in the raw bytes.
        if (colon != std::string_view::npos)
          request.headers.emplace_back(std::string(h.substr(0, colon)), std::string(trim_white_space(h.substr(colon + 1))));
        pos = end + 2;
      }

      // Stays 0 when there is no Content-Length or it does not start with a number.
      uint64_t body_bytes = 0;
      if (auto cl = request.header("Content-Length"))
        std::from_chars(cl->data(), cl->data() + cl->size(), body_bytes);
      auto expect = request.header("Expect");
      // Sent only while no body byte has arrived; a client that has already begun sending is not
      // waiting for it.
      if (expect && same_name(*expect, "100-continue") && body_bytes > 0 && buffer.size() == head_end)
        link.write("HTTP/1.1 100 Continue\r\n\r\n");
      while (buffer.size() - head_end < body_bytes)
        if (!fill()) break;
      // The client went away in the middle of the body, so the request is neither recorded nor
      // answered.
      if (buffer.size() - head_end < body_bytes) break;
      request.raw = buffer.substr(0, head_end + body_bytes);
      request.body = request.raw.substr(head_end);
      // Removes just this request. If two came in one read, the second now starts the buffer and
      // is parsed without reading again.
      buffer.erase(0, head_end + body_bytes);

      auto connection_header = request.header("Connection");
      bool client_closes = connection_header && same_name(*connection_header, "close");
      {
        // Recorded before answering, so a test can see a request whose answer stalls. The lock
        // must end here, as answer_for() takes the same mutex.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      // The answer is sent first, even when the client asked to close.
      open = send_answer(link, answer_for(request)) && !client_closes;
    }
    std::lock_guard lock(mutex_);
    // Taken off the list before the close below: the system may reuse the number at once, and a
    // stop must not shut a stranger's socket.
    open_fds_.erase(std::find(open_fds_.begin(), open_fds_.end(), fd));
  }
  ::close(fd);
}

Answer HttpsServer::answer_for(const Request& request) const {
  Handler handler;
  {
    // The handler is copied under the lock and called outside it, so it may itself call on() or
    // requests() without a deadlock.
    std::lock_guard lock(mutex_);
    auto it = scripts_.find(request.path());
    if (it != scripts_.end())
      handler = it->second;
    else
      handler = otherwise_;
  }
  if (handler) return handler(request);
  return Answer(404, "not found");
}

// The result says whether the connection can carry another request: false after a stall, a failed
// write, a stop, or a body that only the close ends.
bool HttpsServer::send_answer(Link& link, const Answer& answer) {
  if (answer.stall) {
    hold(link);
    return false;
  }
  bool bodyless = has_no_body(answer.status);
  std::string head = "HTTP/1.1 " + number_text(uint64_t(answer.status)) + " " +
                     std::string(reason_phrase(answer.status)) + "\r\n";
  // Gives the full body size even if the body will stall early: with 10 bytes and a stall after 4,
  // the client is told 10 and waits for the other 6.
  if (answer.content_length && !bodyless) head += "Content-Length: " + number_text(answer.body.size()) + "\r\n";
  if (!answer.content_length) head += "Connection: close\r\n";
  for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
  head += "\r\n";
  if (!link.write(head)) return false;

  std::string_view body = bodyless ? std::string_view() : std::string_view(answer.body);
  bool stalls = answer.stall_after_body_bytes.has_value();
  if (stalls) body = body.substr(0, std::min(body.size(), *answer.stall_after_body_bytes));
  // Without a piece size the body goes out in one piece. The minimum of 1 keeps the loop's step
  // from being zero.
  size_t piece = answer.piece_bytes > 0 ? answer.piece_bytes : std::max<size_t>(body.size(), 1);
  for (size_t at = 0; at < body.size(); at += piece) {
    // The pause also comes before the first piece, and a stop cuts it short.
    if (answer.pause.count() > 0 && !pause(answer.pause)) return false;
    if (!link.write(body.substr(at, piece))) return false;
  }
  if (stalls) {
    hold(link);
    return false;
  }
  return answer.content_length;
}

void HttpsServer::hold(Link& link) {
  // Until the client sends, hangs up, or the server's stop shuts the socket.
  pollfd p{link.fd(), POLLIN | POLLRDHUP, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

// Waiting releases the mutex, so other connections go on. wait_for returns the flag's value, so a
// full wait gives true and a stop gives false.
bool HttpsServer::pause(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  return !stop_cv_.wait_for(lock, d, [this] { return stopping_; });
}

}  // namespace sonivera::testing
