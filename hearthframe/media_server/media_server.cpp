#include "hearthframe/media_server/media_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "core/binary_codec.h"
#include "core/file_descriptor.h"
#include "core/hex_text.h"
#include "core/siphash.h"
#include "core/text.h"

namespace hearthframe {
namespace {

using sonivera::trim_white_space;

// The connection's read buffer; a request or header line must fit in it.
constexpr size_t kLineBuffer = 8192;
constexpr size_t kMaxHeaderLines = 100;
// The "/media/…" route holds its answer in memory; the page asks again for
// what follows.
constexpr uint64_t kMaxAssetAnswer = 4 * 1024 * 1024;
constexpr size_t kCopyChunk = 64 * 1024;

constexpr std::string_view kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

struct ByteRange {
  uint64_t first = 0;  // both inclusive
  uint64_t last = 0;
};

struct MediaServer {
  // Fixed once the start is over; connection threads only begin after it.
  std::atomic<bool> running = false;
  uint16_t port = 0;
  uint64_t key0 = 0, key1 = 0;
  std::atomic<uint64_t> token_parts = 0;

  std::mutex lock;  // guards what follows
  std::map<std::string, std::string, std::less<>> files;  // token → file path
  bool refusing = false;
  uint16_t refused_port = 0;  // a bound loopback port that never listens
  bool down = false;          // register_media answers as if the server had not started
  uint16_t relay_port = 0;    // a test's relay in front of the server; 0: none
};

bool draw_keys(MediaServer& s) {
  uint64_t keys[2];
  auto* out = reinterpret_cast<char*>(keys);
  size_t got = 0;
  while (got < sizeof keys) {
    ssize_t n = ::getrandom(out + got, sizeof keys - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  s.key0 = keys[0];
  s.key1 = keys[1];
  return true;
}

// Unpredictable outside the process: the time hashed under secret keys,
// the first key different for every value.
uint64_t media_token_part(MediaServer& s) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const sonivera::uint128 nanos =
      static_cast<sonivera::uint128>(std::max<time_t>(now.tv_sec, 0)) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
  sonivera::SipHasher13 hasher(s.key0 + s.token_parts.fetch_add(1), s.key1);
  hasher.write_u64(static_cast<uint64_t>(nanos));
  hasher.write_u64(static_cast<uint64_t>(nanos >> 64));
  return hasher.finish();
}

// A loopback TCP socket on a port the system picks; none on failure.
std::optional<std::pair<int, uint16_t>> bind_loopback() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t length = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return std::pair{fd, ntohs(addr.sin_port)};
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A peer that goes away mid-answer must not end the program by SIGPIPE.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool read_exact(int fd, uint64_t offset, char* out, size_t count) {
  while (count > 0) {
    ssize_t n = ::pread(fd, out, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    offset += static_cast<uint64_t>(n);
    count -= static_cast<size_t>(n);
  }
  return true;
}

// Streams the range without holding it in memory.
bool copy_to_socket(int file, int socket, uint64_t offset, uint64_t count) {
  std::vector<char> buffer(kCopyChunk);
  while (count > 0) {
    size_t take = static_cast<size_t>(std::min<uint64_t>(count, buffer.size()));
    if (!read_exact(file, offset, buffer.data(), take) || !send_all(socket, std::string_view(buffer.data(), take)))
      return false;
    offset += take;
    count -= take;
  }
  return true;
}

std::string_view last_segment(std::string_view text) {
  size_t slash = text.rfind('/');
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

std::string_view token_from_path(std::string_view path) {
  std::string_view segment = last_segment(path);
  return segment.substr(0, segment.find_first_of("?."));
}

// The text after the last "." of the file name; a name whose only dot
// leads it (".profile") has none, and neither has one ending in a dot.
std::optional<std::string_view> extension_of(std::string_view path) {
  std::string_view name = last_segment(path);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  std::string_view extension = name.substr(dot + 1);
  if (!sonivera::is_valid_utf8(extension)) return std::nullopt;
  return extension;
}

std::string_view mime_for_extension(std::string_view path) {
  auto extension = extension_of(path);
  if (!extension) return "video/mp4";
  static const std::map<std::string, std::string_view, std::less<>> kTypes = {
      {"mp3", "audio/mpeg"}, {"m4a", "audio/mp4"},  {"aac", "audio/mp4"},   {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},  {"flac", "audio/flac"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
      {"png", "image/png"},
  };
  auto it = kTypes.find(sonivera::ascii_lower(*extension));
  return it == kTypes.end() ? "video/mp4" : it->second;
}

// The bytes to send for a Range value of a file of `length` bytes: the
// whole file without a value; none when the value is malformed or cannot
// be satisfied. Only the first of several ranges is served.
std::optional<ByteRange> parse_range_header(std::optional<std::string_view> value, uint64_t length) {
  if (length == 0) return std::nullopt;
  if (!value) return ByteRange{0, length - 1};
  std::string_view text = trim_white_space(*value);
  constexpr std::string_view kUnit = "bytes=";
  if (text.substr(0, kUnit.size()) != kUnit) return std::nullopt;
  text = text.substr(kUnit.size());
  text = trim_white_space(text.substr(0, text.find(',')));
  size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view left = trim_white_space(text.substr(0, dash));
  std::string_view right = trim_white_space(text.substr(dash + 1));
  ByteRange range;
  if (left.empty()) {
    if (right.empty()) return std::nullopt;
    auto suffix = sonivera::parse_decimal_u64(right);
    if (!suffix || *suffix == 0) return std::nullopt;
    range.first = *suffix > length ? 0 : length - *suffix;
    range.last = length - 1;
  } else {
    auto first = sonivera::parse_decimal_u64(left);
    if (!first) return std::nullopt;
    range.first = *first;
    range.last = length - 1;
    if (!right.empty()) {
      auto last = sonivera::parse_decimal_u64(right);
      if (!last) return std::nullopt;
      range.last = std::min(range.last, *last);
    }
  }
  if (range.first >= length || range.last < range.first) return std::nullopt;
  return range;
}

std::optional<std::string> lookup(MediaServer& s, std::string_view token) {
  std::lock_guard guard(s.lock);
  auto it = s.files.find(token);
  if (it == s.files.end()) return std::nullopt;
  return it->second;
}

// One request's line reader over the connection's 8 KiB buffer.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line with its "\n"; none at the end of the stream, on a read
  // error, or for a line that does not fit the buffer.
  std::optional<std::string> next_line() {
    for (;;) {
      if (const char* newline = static_cast<const char*>(std::memchr(buffer_ + start_, '\n', end_ - start_))) {
        size_t length = static_cast<size_t>(newline - (buffer_ + start_)) + 1;
        std::string line(buffer_ + start_, length);
        start_ += length;
        return line;
      }
      if (start_ > 0) {
        std::memmove(buffer_, buffer_ + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
      }
      if (end_ == sizeof buffer_) return std::nullopt;
      ssize_t n = ::recv(fd_, buffer_ + end_, sizeof buffer_ - end_, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      end_ += static_cast<size_t>(n);
    }
  }

 private:
  int fd_;
  char buffer_[kLineBuffer];
  size_t start_ = 0, end_ = 0;
};

// Answers one request; false when the connection must close.
bool answer_loopback_request(MediaServer& s, int socket, std::string_view method, std::string_view path,
                             const std::optional<std::string>& range) {
  if (!s.running) return send_all(socket, kNotFound);
  auto file_path = lookup(s, token_from_path(path));
  if (!file_path || (method != "GET" && method != "HEAD")) return send_all(socket, kNotFound);
  sonivera::UniqueFd file(::open(file_path->c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return send_all(socket, kNotFound);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) return send_all(socket, kNotFound);
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  auto bytes = parse_range_header(range, size);
  if (!bytes)
    return send_all(socket, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(size) +
                                "\r\nContent-Length: 0\r\n\r\n");
  std::string status = range ? "206 Partial Content\r\nContent-Range: bytes " + std::to_string(bytes->first) + "-" +
                                   std::to_string(bytes->last) + "/" + std::to_string(size)
                             : std::string("200 OK");
  const uint64_t count = bytes->last - bytes->first + 1;
  std::string head = "HTTP/1.1 " + status + "\r\nContent-Type: " + std::string(mime_for_extension(*file_path)) +
                     "\r\nAccept-Ranges: bytes\r\nContent-Length: " + std::to_string(count) +
                     "\r\nCache-Control: no-store\r\n\r\n";
  if (!send_all(socket, head)) return false;
  if (method == "HEAD") return true;
  return copy_to_socket(file.get(), socket, bytes->first, count);
}

// Serves one request after another until the peer goes or sends something
// that is not a request; no answer carries a Connection header.
void serve_media_connection(MediaServer& s, int socket) {
  LineReader in(socket);
  for (;;) {
    auto request_line = in.next_line();
    if (!request_line || !sonivera::is_valid_utf8(*request_line)) return;
    std::optional<std::string> range;
    size_t header_lines = 0;
    for (;;) {
      auto line = in.next_line();
      if (!line || !sonivera::is_valid_utf8(*line)) return;
      if (sonivera::trim_white_space_end(*line).empty()) break;
      if (++header_lines > kMaxHeaderLines) return;
      size_t colon = line->find(':');
      if (colon == std::string::npos) continue;
      if (sonivera::ascii_lower(trim_white_space(std::string_view(*line).substr(0, colon))) == "range")
        range = std::string(trim_white_space(std::string_view(*line).substr(colon + 1)));
    }
    std::string_view words = *request_line;
    auto next_word = [&words] {
      constexpr std::string_view kSpace = " \t\r\n\v\f";
      size_t begin = words.find_first_not_of(kSpace);
      if (begin == std::string_view::npos) return std::string_view();
      words.remove_prefix(begin);
      std::string_view word = words.substr(0, words.find_first_of(kSpace));
      words.remove_prefix(word.size());
      return word;
    };
    std::string_view method = next_word();
    std::string_view path = next_word();
    if (!answer_loopback_request(s, socket, method, path, range)) return;
  }
}

void media_connection_thread(MediaServer& s, int socket) {
  serve_media_connection(s, socket);
  ::close(socket);
}

void media_accept_loop(MediaServer& s, int listener) {
  for (;;) {
    int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    // A burst of connections that exhausts the threads costs those
    // connections only, never the server for the rest of the run.
    try {
      std::thread(media_connection_thread, std::ref(s), socket).detach();
    } catch (const std::system_error&) {
      ::close(socket);
    }
  }
}

void start_media_server(MediaServer& s) {
  if (!draw_keys(s)) return;
  auto bound = bind_loopback();
  if (!bound) return;
  auto [listener, port] = *bound;
  if (::listen(listener, SOMAXCONN) != 0) {
    ::close(listener);
    return;
  }
  try {
    std::thread accept([&s, listener = listener] { media_accept_loop(s, listener); });
    // Named before it is let go, so the name is there as soon as the server is.
    ::pthread_setname_np(accept.native_handle(), "media-server");
    accept.detach();
  } catch (const std::system_error&) {
    ::close(listener);
    return;
  }
  s.port = port;
  s.running = true;
}

// Started by the first use of any operation, exactly once however many
// threads get there together; kept (never destroyed) until the process
// ends, since detached connection threads use it.
MediaServer& media_server() {
  static MediaServer* const server = new MediaServer;
  static std::once_flag started;
  std::call_once(started, [] { start_media_server(*server); });
  return *server;
}

bool visible_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); });
}

}  // namespace

std::optional<std::string> register_media(const std::string& path) {
  MediaServer& s = media_server();
  if (!s.running) return std::nullopt;
  {
    std::lock_guard guard(s.lock);
    if (s.down) return std::nullopt;
  }
  std::string token = sonivera::hex16(media_token_part(s));
  token += sonivera::hex16(media_token_part(s));
  auto extension = extension_of(path);
  std::string url_tail = token + "." + std::string(extension ? *extension : "mp4");
  uint16_t port;
  {
    std::lock_guard guard(s.lock);
    s.files.clear();
    s.files.emplace(std::move(token), path);
    port = s.refusing ? s.refused_port : s.relay_port != 0 ? s.relay_port : s.port;
  }
  return "http://127.0.0.1:" + std::to_string(port) + "/" + url_tail;
}

void unregister_media(std::string_view url) {
  MediaServer& s = media_server();
  if (!s.running) return;
  std::string_view token = token_from_path(url);
  std::lock_guard guard(s.lock);
  if (auto it = s.files.find(token); it != s.files.end()) s.files.erase(it);
}

std::string media_asset_path(std::string_view url) { return "/media/" + std::string(last_segment(url)); }

MediaResponse media_protocol_response(const MediaRequest& request) {
  MediaServer& s = media_server();
  const MediaResponse not_found{404, {}, {}};
  const MediaResponse failed{500, {}, {}};
  if (!s.running) return not_found;
  std::string_view uri_path = request.uri_path.empty() ? std::string_view("/") : request.uri_path;
  auto file_path = lookup(s, token_from_path(uri_path));
  if (!file_path) return not_found;
  sonivera::UniqueFd file(::open(file_path->c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return not_found;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return failed;
  if (!S_ISREG(info.st_mode)) return not_found;
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  std::optional<std::string_view> range;
  if (request.range && visible_ascii(*request.range)) range = *request.range;
  auto bytes = parse_range_header(range, size);
  if (!bytes) return {416, {{"Content-Range", "bytes */" + std::to_string(size)}}, {}};
  const uint64_t last = std::min(bytes->last, bytes->first + (kMaxAssetAnswer - 1));
  const uint64_t count = last - bytes->first + 1;
  try {
    MediaResponse answer{206,
                         {{"Content-Type", std::string(mime_for_extension(*file_path))},
                          {"Accept-Ranges", "bytes"},
                          {"Content-Range", "bytes " + std::to_string(bytes->first) + "-" + std::to_string(last) + "/" +
                                                std::to_string(size)},
                          {"Content-Length", std::to_string(count)}},
                         std::string(static_cast<size_t>(count), '\0')};
    if (!read_exact(file.get(), bytes->first, answer.body.data(), answer.body.size())) return failed;
    return answer;
  } catch (const std::bad_alloc&) {
    return failed;
  }
}

void answer_media_request(MediaRequest request, const MediaResponder& respond) {
  respond(media_protocol_response(request));
}

void refuse_media_connections(bool refuse) {
  MediaServer& s = media_server();
  std::lock_guard guard(s.lock);
  if (refuse && s.refused_port == 0) {
    // Bound but never listening: the system refuses every connection to it.
    // The socket stays open so no one else takes the port.
    if (auto bound = bind_loopback()) s.refused_port = bound->second;
  }
  s.refusing = refuse && s.refused_port != 0;
}

void pretend_media_server_down(bool down) {
  MediaServer& s = media_server();
  std::lock_guard guard(s.lock);
  s.down = down;
}

uint16_t media_server_port() { return media_server().port; }

void relay_media_urls_through(uint16_t port) {
  MediaServer& s = media_server();
  std::lock_guard guard(s.lock);
  s.relay_port = port;
}

}  // namespace hearthframe
