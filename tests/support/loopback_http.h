// The test's end of an HTTP/1.1 connection to a loopback server: raw bytes
// out, whole answers (head and Content-Length body) back, and a check that
// the server closed the connection without answering. Every wait is bounded,
// so a server that hangs fails the test instead of stalling it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace sonivera::testing {

// The port of an "http://127.0.0.1:{port}/…" address; 0 when there is none.
inline uint16_t url_port(std::string_view url) {
  constexpr std::string_view kPrefix = "http://127.0.0.1:";
  if (url.substr(0, kPrefix.size()) != kPrefix) return 0;
  url.remove_prefix(kPrefix.size());
  uint16_t port = 0;
  std::from_chars(url.data(), url.data() + url.size(), port);
  return port;
}

// The part of an address after its port: "/{token}.{ext}".
inline std::string url_path(std::string_view url) {
  size_t slash = url.find('/', std::string_view("http://").size());
  return slash == std::string_view::npos ? std::string("/") : std::string(url.substr(slash));
}

struct HttpAnswer {
  std::string head;  // status line and headers, through the empty line
  std::string body;
};

class LoopbackClient {
 public:
  LoopbackClient() = default;
  LoopbackClient(LoopbackClient&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), pending_(std::move(other.pending_)) {}
  LoopbackClient& operator=(LoopbackClient&& other) noexcept {
    std::swap(fd_, other.fd_);
    std::swap(pending_, other.pending_);
    return *this;
  }
  ~LoopbackClient() { close(); }

  // Connects to 127.0.0.1:port; errno tells why when it fails.
  bool connect(uint16_t port) {
    close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
    int error = errno;
    close();
    errno = error;
    return false;
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // One answer; `head_only` for the answer to a HEAD request, whose
  // Content-Length has no body behind it. None when the connection ended or
  // stalled first.
  std::optional<HttpAnswer> read_answer(bool head_only = false) {
    size_t end;
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return std::nullopt;
    HttpAnswer answer{pending_.substr(0, end + 4), {}};
    pending_.erase(0, end + 4);
    size_t length = head_only ? 0 : content_length(answer.head);
    while (pending_.size() < length)
      if (!fill()) return std::nullopt;
    answer.body = pending_.substr(0, length);
    pending_.erase(0, length);
    return answer;
  }

  // True when the server ends the connection without sending a byte more.
  bool closed_without_answer() {
    if (!pending_.empty()) return false;
    char c;
    if (!wait_readable()) return false;
    ssize_t n = ::recv(fd_, &c, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }

 private:
  static size_t content_length(std::string_view head) {
    constexpr std::string_view kName = "\r\ncontent-length:";
    std::string lower(head);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    size_t at = lower.find(kName);
    if (at == std::string::npos) return 0;
    std::string_view rest = std::string_view(head).substr(at + kName.size());
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    size_t length = 0;
    std::from_chars(rest.data(), rest.data() + rest.size(), length);
    return length;
  }

  bool wait_readable() {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 20000) == 1;
  }

  bool fill() {
    char buffer[65536];
    if (!wait_readable()) return false;
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string pending_;
};

}  // namespace sonivera::testing
