/*
 * Drives one media server, shared by the whole process, through its two ways in: HTTP over a
 * loopback socket and the media route called directly. Most tests write a file into a temporary
 * folder, register it, and compare complete answers, head and body, with text built by the
 * helpers. Registration is shared state: a new one replaces the last, so a test uses the latest
 * URL and registers again for another file. Other tests put the server under load, with held,
 * refused or abandoned connections, and then check that a fresh request is still answered.
 */
#include "hearthframe/media_server/media_server.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <latch>
#include <regex>
#include <thread>
#include <vector>

#include "support/command.h"
#include "support/loopback_http.h"
#include "support/temp_dir.h"

namespace {

using namespace sonivera::testing;
using hearthframe::media_asset_path;
using hearthframe::media_protocol_response;
using hearthframe::MediaRequest;
using hearthframe::MediaResponse;
using hearthframe::register_media;
using hearthframe::unregister_media;

// Bytes that name their offset (mod 251, a prime, so no power-of-two
// boundary lines up): a range taken from the wrong place shows.
std::string offset_bytes(size_t n) {
  std::string bytes(n, '\0');
  // Byte 256 holds 5 and not 0, so a read that is off by 256, 4096 or another power of two gives
  // different bytes.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

// A failed registration is recorded and gives an empty string, so the calling test goes on and
// reports its own failures as well.
std::string registered(const TempDir& dir, const std::string& name, std::string_view bytes) {
  write_text(dir / name, bytes);
  auto url = register_media((dir / name).string());
  EXPECT_TRUE(url) << "the server did not start";
  return url ? *url : std::string();
}

// The Range value is inserted as it stands, with its blanks and errors, and no Range line is sent
// when there is none. That keeps "no range" apart from "a bad range".
std::string get(std::string_view path, std::optional<std::string_view> range = std::nullopt,
                std::string_view method = "GET") {
  std::string request = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (range) request += "Range: " + std::string(*range) + "\r\n";
  return request + "\r\n";
}

// The order of the header lines is part of the comparison, so reordering them in the server fails
// nearly all the loopback tests.
std::string whole_head(uint64_t size, std::string_view type = "video/mp4") {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(type) +
         "\r\nAccept-Ranges: bytes\r\nContent-Length: " + std::to_string(size) + "\r\nCache-Control: no-store\r\n\r\n";
}

// Both ends are inclusive, hence the + 1: bytes 90-99 of 100 give a Content-Length of 10.
std::string partial_head(uint64_t first, uint64_t last, uint64_t size) {
  return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) +
         "/" + std::to_string(size) + "\r\nContent-Type: video/mp4\r\nAccept-Ranges: bytes\r\nContent-Length: " +
         std::to_string(last - first + 1) + "\r\nCache-Control: no-store\r\n\r\n";
}

std::string unsatisfiable_head(uint64_t size) {
  return "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(size) +
         "\r\nContent-Length: 0\r\n\r\n";
}

constexpr std::string_view kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

LoopbackClient connected(const std::string& url) {
  LoopbackClient client;
  EXPECT_TRUE(client.connect(url_port(url))) << std::strerror(errno);
  return client;
}

// The answer to one request on the connection, as "head|body".
std::string ask(LoopbackClient& client, std::string_view request, bool head_only = false) {
  // With head_only the reader must not wait for a body: an answer to HEAD states the length of a
  // body that does not follow.
  if (!client.send(request)) return "<not sent>";
  auto answer = client.read_answer(head_only);
  return answer ? answer->head + "|" + answer->body : "<no answer>";
}

std::string thread_names() {
  // Linux lists each thread of the process here, and its comm file holds the name and a line feed.
  // That line feed lets a caller match the end of a name.
  std::string names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    names += read_text(task.path() / "comm");
  return names;
}

int thread_count() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}));
}

// The race to start the server takes place only if no earlier test in this process has registered
// a file, so this test depends on running first.
TEST(MediaServer, ConcurrentFirstUsesStartOneServerOnItsNamedThread) {
  TempDir dir;
  write_text(dir / "a.mp4", "x");
  constexpr int kThreads = 8;
  std::latch go(kThreads);
  // Each thread writes only its own element and the vector is read after the joins, so no lock is
  // needed.
  std::vector<std::optional<std::string>> urls(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      // Holds each thread until all eight have arrived, so that the registrations overlap as much
      // as possible.
      go.arrive_and_wait();
      urls[i] = register_media((dir / "a.mp4").string());
    });
  for (auto& t : threads) t.join();
  for (const auto& url : urls) {
    ASSERT_TRUE(url);
    // A second server would have to listen on another port, so equal ports mean that the threads
    // share one.
    EXPECT_EQ(url_port(*url), url_port(*urls[0]));
  }
  std::string names = thread_names();
  size_t first = names.find("media-server\n");
  EXPECT_NE(first, std::string::npos) << names;
  EXPECT_EQ(names.find("media-server\n", first + 1), std::string::npos) << "one accept thread: " << names;
}

TEST(MediaServer, LoopbackAnswersEveryRangeOnOneConnection) {
  TempDir dir;
  const std::string bytes = offset_bytes(100);
  const std::string url = registered(dir, "clip.mp4", bytes);
  const std::string path = url_path(url);
  struct Case {
    std::optional<std::string_view> range;
    uint64_t first, last;  // the bytes sent; first > last: 416
  };
  // Blanks and a plus sign around the numbers are accepted, and of several ranges the first is
  // sent. An end past the file is cut to its last byte, and a suffix longer than the file gives
  // the whole file. The unit must be exactly "bytes" in lower case. The last case is 2 to the
  // power of 64, one more than a uint64_t can hold, and is refused instead of wrapping to 0.
  const Case cases[] = {
      {std::nullopt, 0, 99},
      {"bytes=0-", 0, 99},
      {"bytes=-10", 90, 99},
      {"bytes=50-", 50, 99},
      {"bytes=90-500", 90, 99},
      {"bytes=-500", 0, 99},
      {"bytes=99-99", 99, 99},
      {" bytes= 1 - 2 , 5-6 ", 1, 2},
      {"bytes=+3-+4", 3, 4},
      {"bytes=-0", 1, 0},
      {"bytes=-", 1, 0},
      {"bytes=7", 1, 0},
      {"bytes=9-3", 1, 0},
      {"bytes=100-", 1, 0},
      {"Bytes=0-1", 1, 0},
      {"bytes =0-1", 1, 0},
      {"bytes=a-5", 1, 0},
      {"bytes=+-5", 1, 0},
      {"bytes=18446744073709551616-", 1, 0},
  };
  // The connection is reused for each case, so a body that is too long or too short would also
  // spoil the answer after it.
  LoopbackClient client = connected(url);
  for (const Case& c : cases) {
    std::string want;
    if (c.first > c.last)
      want = unsatisfiable_head(100) + "|";
    else if (!c.range)
      want = whole_head(100) + "|" + bytes;
    else
      want = partial_head(c.first, c.last, 100) + "|" + bytes.substr(c.first, c.last - c.first + 1);
    EXPECT_EQ(ask(client, get(path, c.range)), want) << (c.range ? *c.range : "(no Range)");
  }

  // An empty file has no byte to send, so even a request without a Range gets 416 and not an empty
  // 200.
  const std::string empty = registered(dir, "empty.mp4", "");
  LoopbackClient to_empty = connected(empty);
  EXPECT_EQ(ask(to_empty, get(url_path(empty))), unsatisfiable_head(0) + "|");
  EXPECT_EQ(ask(to_empty, get(url_path(empty), "bytes=0-")), unsatisfiable_head(0) + "|");
}

TEST(MediaServer, LoopbackReadsHeadersMethodsAndPathsAsHttpClientsSendThem) {
  TempDir dir;
  const std::string bytes = offset_bytes(10);
  const std::string url = registered(dir, "clip.mp4", bytes);
  // The path starts with a slash, followed by the 32 hexadecimal digits of the token.
  const std::string token = url_path(url).substr(1, 32);
  struct Case {
    const char* name;
    std::string request;
    std::string answer;
    bool head_only = false;
  };
  const std::string base = "Host: 127.0.0.1\r\n";
  // The file is found by the last path segment, without its extension or query: /a/b/ in front of
  // the token changes nothing, while a slash at the end leaves that segment empty and gives 404.
  // The extension in the request does not matter either, as .webm and no extension at all both
  // serve the clip.
  const Case cases[] = {
      {"a header name in any case", "GET /" + token + ".mp4 HTTP/1.1\r\nrAnGe: bytes=0-1\r\n\r\n",
       partial_head(0, 1, 10) + "|" + bytes.substr(0, 2)},
      {"the last of two Range lines", "GET /" + token + " HTTP/1.1\r\nRange: bytes=0-1\r\n" + base + "Range: bytes=5-6\r\n\r\n",
       partial_head(5, 6, 10) + "|" + bytes.substr(5, 2)},
      {"HEAD: the GET headers, no body", get("/" + token + ".mp4", "bytes=2-3", "HEAD"), partial_head(2, 3, 10) + "|",
       true},
      {"bare line endings", "GET /" + token + ".mp4 HTTP/1.1\nRange: bytes=4-4\n\n", partial_head(4, 4, 10) + "|" + bytes.substr(4, 1)},
      {"PUT", get("/" + token + ".mp4", std::nullopt, "PUT"), std::string(kNotFound) + "|"},
      {"POST", get("/" + token + ".mp4", std::nullopt, "POST"), std::string(kNotFound) + "|"},
      {"a lower-case method", get("/" + token + ".mp4", std::nullopt, "get"), std::string(kNotFound) + "|"},
      {"a token with a query", get("/" + token + ".mp4?t=1"), whole_head(10) + "|" + bytes},
      {"a token in a deeper path", get("/a/b/" + token + ".webm"), whole_head(10) + "|" + bytes},
      {"a path ending in a slash", get("/" + token + "/"), std::string(kNotFound) + "|"},
      {"an unknown token", get("/0123456789abcdef0123456789abcdef.mp4"), std::string(kNotFound) + "|"},
      {"no path", "GET\r\n\r\n", std::string(kNotFound) + "|"},
  };
  LoopbackClient client = connected(url);
  // One connection serves the whole table, so this also shows that a 404 leaves it open for the
  // next request.
  for (const Case& c : cases) EXPECT_EQ(ask(client, c.request, c.head_only), c.answer) << c.name;

  // Five requests sent at once are answered in turn.
  LoopbackClient pipelined = connected(url);
  std::string five;
  for (int i = 0; i < 5; ++i) five += get(url_path(url), "bytes=" + std::to_string(i) + "-" + std::to_string(i));
  // The server can receive several requests in one read. What follows the first blank line must be
  // kept for the next request, or later answers would be missing.
  ASSERT_TRUE(pipelined.send(five));
  for (int i = 0; i < 5; ++i) {
    auto answer = pipelined.read_answer();
    ASSERT_TRUE(answer) << "answer " << i;
    EXPECT_EQ(answer->head + "|" + answer->body, partial_head(i, i, 10) + "|" + bytes.substr(i, 1));
  }
}

TEST(MediaServer, CurlGetsRangesWholeFilesAndHeadsOverOneConnection) {
  TempDir dir;
  std::string bytes;
  // Letters repeat every 26 bytes, so the last ten, from offset 90, differ from the first ten.
  for (int i = 0; i < 100; ++i) bytes += static_cast<char>('a' + i % 26);
  const std::string url = registered(dir, "clip.mp4", bytes);
  const std::string format = "%{http_code} %{num_connects}\\n";
  // --next starts a new set of options, so the Range header applies to the first request only.
  // num_connects counts the connections opened for a transfer: 1 for the first and 0 for the two
  // that reuse it.
  auto out = run_command({"curl", "-s", "--http1.1", "-H", "Range: bytes=-10", "-o", (dir / "1").string(), "-w",
                          format, url, "--next", "-s", "--http1.1", "-o", (dir / "2").string(), "-w", format, url,
                          "--next", "-s", "--http1.1", "-I", "-o", (dir / "3").string(), "-w", format, url});
  ASSERT_TRUE(out) << "curl failed";
  EXPECT_EQ(*out, "206 1\n200 0\n200 0\n") << "one connection for the three requests";
  EXPECT_EQ(read_text(dir / "1"), bytes.substr(90));
  EXPECT_EQ(read_text(dir / "2"), bytes);
  std::string head = read_text(dir / "3");
  EXPECT_NE(head.find("Content-Length: 100\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("Accept-Ranges: bytes\r\n"), std::string::npos) << head;
}

TEST(MediaServer, OverlongOrMalformedRequestsCloseOnlyTheirConnection) {
  TempDir dir;
  const std::string url = registered(dir, "clip.mp4", offset_bytes(10));
  const std::string path = url_path(url);
  std::string hundred_lines, hundred_and_one_lines;
  // 100 header lines are still accepted and 101 are not, so the two strings lie on either side of
  // the limit.
  for (int i = 0; i < 100; ++i) hundred_lines += "X-Line-" + std::to_string(i) + ": v\r\n";
  hundred_and_one_lines = hundred_lines + "X-Line-100: v\r\n";
  struct Case {
    const char* name;
    std::string request;
    bool answered;
  };
  // The bytes c0 af are an overlong form of a slash, which UTF-8 forbids although the bit pattern
  // could be decoded.
  const Case cases[] = {
      {"a 9 KiB header line", "GET " + path + " HTTP/1.1\r\nX-Long: " + std::string(9 * 1024, 'a') + "\r\n\r\n", false},
      {"a 9 KiB request line", "GET " + path + "?" + std::string(9 * 1024, 'a') + " HTTP/1.1\r\n\r\n", false},
      {"101 header lines", "GET " + path + " HTTP/1.1\r\n" + hundred_and_one_lines + "\r\n", false},
      {"100 header lines", "GET " + path + " HTTP/1.1\r\n" + hundred_lines + "\r\n", true},
      {"a request line that is not UTF-8", "GET " + path + "\xff HTTP/1.1\r\n\r\n", false},
      {"a header line that is not UTF-8", "GET " + path + " HTTP/1.1\r\nX: \xc0\xaf\r\n\r\n", false},
  };
  // Opened before the bad requests and used after each one, so a failure that spread beyond its
  // own connection would show here.
  LoopbackClient bystander = connected(url);
  for (const Case& c : cases) {
    LoopbackClient client = connected(url);
    ASSERT_TRUE(client.send(c.request)) << c.name;
    if (c.answered)
      EXPECT_TRUE(client.read_answer()) << c.name;
    else
      EXPECT_TRUE(client.closed_without_answer()) << c.name;
    // The first byte of the file is 0. A string literal would end there, so the expected body is
    // built with an explicit length.
    EXPECT_EQ(ask(bystander, get(path, "bytes=0-0")), partial_head(0, 0, 10) + "|" + std::string(1, '\0'))
        << "after " << c.name;
  }
}

TEST(MediaServer, HeldConnectionsDoNotStopANewRequest) {
  TempDir dir;
  const std::string url = registered(dir, "clip.mp4", offset_bytes(10));
  // Both ends of each connection belong to this process, so 300 of them take at least 600
  // descriptors. A larger number can run into the descriptor limit.
  std::vector<LoopbackClient> held(300);
  for (auto& client : held) {
    ASSERT_TRUE(client.connect(url_port(url))) << std::strerror(errno);
    // Without the blank line that ends a request, the server has to go on waiting on each of these
    // connections.
    ASSERT_TRUE(client.send("GET " + url_path(url) + " HTTP/1.1\r\n"));  // never finished
  }
  LoopbackClient client = connected(url);
  EXPECT_EQ(ask(client, get(url_path(url), "bytes=9-")), partial_head(9, 9, 10) + "|" + std::string(1, '\x09'));
}

// The process runs as an unused user whose thread limit is nearly reached,
// so connection threads fail to start; once the limit is lifted, a new
// request must be answered. Returns what went wrong, empty when nothing did.
std::string serve_through_a_thread_shortage() {
  // Linux does not apply the thread limit to root, and it counts threads per user, so the process
  // moves to a user that has no others. This comes before the folder is made, so that the new user
  // owns it.
  if (::setuid(54321) != 0) return "setuid failed";
  TempDir dir;
  write_text(dir / "clip.mp4", "0123456789");
  // The server has to start before the limit drops: its own thread is then already part of the
  // count.
  auto url = register_media((dir / "clip.mp4").string());
  if (!url) return "no server";
  rlimit limit{};
  ::getrlimit(RLIMIT_NPROC, &limit);
  // Only the soft limit is lowered. The hard limit stays as it was, which lets a process without
  // privileges raise the soft one again.
  const rlimit lifted = limit;
  // The user's count is this process's threads; two more may start.
  limit.rlim_cur = static_cast<rlim_t>(thread_count() + 2);
  if (::setrlimit(RLIMIT_NPROC, &limit) != 0) return "setrlimit failed";
  // The clients stay open until the end, so the first two keep their threads and the two free
  // places remain taken.
  std::vector<LoopbackClient> clients(4);
  // A connect succeeds as soon as the kernel has queued the connection, so it does not tell
  // whether a thread was started. That shows only in the closing of the last two.
  for (auto& client : clients)
    if (!client.connect(url_port(*url))) return "connect failed";
  // The last two got no thread: the server closed them.
  for (size_t i = 2; i < clients.size(); ++i)
    if (!clients[i].closed_without_answer()) return "connection " + std::to_string(i) + " was not closed";
  if (::setrlimit(RLIMIT_NPROC, &lifted) != 0) return "lifting the limit failed";
  LoopbackClient late;
  // This request also shows that the accepting thread survived the failed starts.
  if (!late.connect(url_port(*url)) || !late.send(get(url_path(*url), "bytes=0-1"))) return "late request not sent";
  auto answer = late.read_answer();
  if (!answer || answer->body != "01") return "the late request was not answered";
  return {};
}

TEST(MediaServer, AConnectionThatGetsNoThreadCostsOnlyThatConnection) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a user with a thread limit";
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, whose server starts under the limit
  // Exit code 0 stands for an empty fault, and the fault text goes to stderr, where the death test
  // picks it up for its report. _Exit leaves without running static destructors while server
  // threads are still active. The empty pattern accepts any output.
  EXPECT_EXIT(
      {
        std::string fault = serve_through_a_thread_shortage();
        std::fprintf(stderr, "%s\n", fault.c_str());
        std::_Exit(fault.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(MediaServer, APeerLeavingMidFileDoesNotEndTheProgram) {
  TempDir dir;
  // 16 MiB is more than the sockets normally buffer, so the server is still writing when the
  // client goes away.
  constexpr size_t kSize = 16 * 1024 * 1024;
  const std::string url = registered(dir, "big.mp4", offset_bytes(kSize));
  // Taken after the registration, so the server's own thread is part of the count.
  const int before = thread_count();
  for (int i = 0; i < 5; ++i) {
    // Gone before the answer arrives: the server's writes meet a closed peer.
    LoopbackClient client = connected(url);
    ASSERT_TRUE(client.send(get(url_path(url))));
  }
  {
    // Connections are accepted in turn: once this one is answered, the five
    // before it have their threads.
    LoopbackClient client = connected(url);
    // The block closes this client as well, so its thread can end before the count is compared.
    EXPECT_EQ(ask(client, get(url_path(url), "bytes=0-0")), partial_head(0, 0, kSize) + "|" + std::string(1, '\0'));
  }
  // Each thread ends once its writes fail; none of them may raise SIGPIPE.
  for (int spins = 0; thread_count() > before && spins < 2000; ++spins)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The wait above gives up after 2000 rounds of 5 ms, about ten seconds. Fewer threads than
  // before are fine, since connections of earlier tests may have been ending when the first count
  // was taken.
  EXPECT_LE(thread_count(), before);
  LoopbackClient client = connected(url);
  EXPECT_EQ(ask(client, get(url_path(url), "bytes=1-1")), partial_head(1, 1, kSize) + "|" + std::string(1, '\1'));
}

TEST(MediaServer, ANewRegistrationReplacesTheOldAndKeepsTheExtension) {
  TempDir dir;
  const std::string a = registered(dir, "a.mp4", "aaaa");
  const std::string b = registered(dir, "b.mp4", "bbbb");
  const std::regex form("http://127\\.0\\.0\\.1:[0-9]+/[0-9a-f]{32}\\.mp4");
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_TRUE(std::regex_match(b, form)) << b;
  EXPECT_NE(url_path(a), url_path(b));
  LoopbackClient client = connected(b);
  // Registering b has withdrawn a, although the file a.mp4 still exists.
  EXPECT_EQ(ask(client, get(url_path(a))), std::string(kNotFound) + "|");
  EXPECT_EQ(ask(client, get(url_path(b))), whole_head(4) + "|bbbb");
  // Unregistering works by URL: one that is no longer current changes nothing, so a late cleanup
  // cannot withdraw a newer file.
  unregister_media(a);
  EXPECT_EQ(ask(client, get(url_path(b))), whole_head(4) + "|bbbb") << "an older URL leaves the newer one";
  unregister_media(b);
  EXPECT_EQ(ask(client, get(url_path(b))), std::string(kNotFound) + "|");

  struct Case {
    const char* name;
    const char* url_extension;
    const char* content_type;
  };
  // The URL keeps the extension as written, while the content type ignores its case. A name
  // without an extension gets .mp4, and so does .hidden, whose leading dot starts a name and not
  // an extension.
  const Case cases[] = {
      {"x.Mp4", ".Mp4", "video/mp4"},     {"clip", ".mp4", "video/mp4"},       {".hidden", ".mp4", "video/mp4"},
      {"take.MOV", ".MOV", "video/mp4"},  {"take.mkv", ".mkv", "video/mp4"},   {"song.mp3", ".mp3", "audio/mpeg"},
      {"song.M4A", ".M4A", "audio/mp4"},  {"song.aac", ".aac", "audio/mp4"},   {"song.wav", ".wav", "audio/wav"},
      {"song.ogg", ".ogg", "audio/ogg"},  {"song.flac", ".flac", "audio/flac"}, {"cover.jpg", ".jpg", "image/jpeg"},
      {"cover.JPEG", ".JPEG", "image/jpeg"}, {"cover.png", ".png", "image/png"},
  };
  for (const Case& c : cases) {
    const std::string url = registered(dir, c.name, "12345");
    EXPECT_TRUE(url.ends_with(c.url_extension)) << c.name << ": " << url;
    LoopbackClient to = connected(url);
    // HEAD is enough to check the type, and the length of 5 still comes from the file.
    EXPECT_EQ(ask(to, get(url_path(url), std::nullopt, "HEAD"), true), whole_head(5, c.content_type) + "|")
        << c.name;
  }
}

TEST(MediaServer, TheMediaRouteAnswersAtMostFourMebibytesWithItsHeadersInOrder) {
  TempDir dir;
  constexpr uint64_t kSize = 9 * 1024 * 1024;
  const std::string bytes = offset_bytes(kSize);
  const std::string url = registered(dir, "big.mp4", bytes);
  const std::string asset = media_asset_path(url);
  EXPECT_EQ(asset, "/media/" + url_path(url).substr(1));

  // The header order differs from the loopback answers: here Content-Range follows Accept-Ranges,
  // and there is no Cache-Control.
  auto partial = [&](uint64_t first, uint64_t last) {
    return MediaResponse{206,
                         {{"Content-Type", "video/mp4"},
                          {"Accept-Ranges", "bytes"},
                          {"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                std::to_string(kSize)},
                          {"Content-Length", std::to_string(last - first + 1)}},
                         bytes.substr(first, last - first + 1)};
  };
  const MediaResponse not_found{404, {}, {}};
  struct Case {
    const char* name;
    MediaRequest request;
    MediaResponse want;
  };
  // One answer holds at most 4194304 bytes. From 5000000 on, the last byte is therefore 5000000 +
  // 4194304 - 1 = 9194303, although the file goes on. A request without a Range also gets 206 with
  // the first 4 MiB, so the caller can see from Content-Range that more is left.
  const Case cases[] = {
      {"no Range", {asset, std::nullopt}, partial(0, 4194303)},
      {"a range past 4 MiB", {asset, "bytes=5000000-"}, partial(5000000, 9194303)},
      {"a short range", {asset, "bytes=-3"}, partial(kSize - 3, kSize - 1)},
      {"a Range with a control character counts as none", {asset, "bytes=-3\x01"}, partial(0, 4194303)},
      {"a Range beyond the end", {asset, "bytes=9437184-"}, {416, {{"Content-Range", "bytes */9437184"}}, {}}},
      {"an unknown token", {"/media/0123456789abcdef0123456789abcdef.mp4", std::nullopt}, not_found},
      {"no path", {"", std::nullopt}, not_found},
  };
  for (const Case& c : cases) {
    MediaResponse got = media_protocol_response(c.request);
    EXPECT_EQ(got.status, c.want.status) << c.name;
    EXPECT_EQ(got.headers, c.want.headers) << c.name;
    // EXPECT_EQ would print both bodies on failure, which are megabytes long; the size is reported
    // instead.
    EXPECT_TRUE(got.body == c.want.body) << c.name << ": " << got.body.size() << " bytes";
  }

  // The request's thread hands the same answer to the web view.
  std::vector<MediaResponse> handed;
  // The answer is handed over before the call returns: the vector is read right after it, without
  // waiting.
  hearthframe::answer_media_request({asset, "bytes=1-2"}, [&](MediaResponse r) { handed.push_back(std::move(r)); });
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0], partial(1, 2));

  // This registration withdraws big.mp4, so the checks that need its path have to come before it.
  const std::string empty = media_asset_path(registered(dir, "empty.mp4", ""));
  for (auto range : {std::optional<std::string>(), std::optional<std::string>("bytes=0-")})
    EXPECT_EQ(media_protocol_response({empty, range}), (MediaResponse{416, {{"Content-Range", "bytes */0"}}, {}}));
  // The registration still stands, but the file is looked up again for each request, so its
  // removal shows at once.
  std::filesystem::remove(dir / "empty.mp4");
  EXPECT_EQ(media_protocol_response({empty, std::nullopt}), not_found) << "a file gone since it was registered";
}

TEST(MediaServer, RefusedLoopbackLeavesTheMediaRouteWorking) {
  TempDir dir;
  // The switch is not tied to this test's scope. An ASSERT that returned before it is turned off
  // would leave it on for later tests.
  hearthframe::refuse_media_connections(true);
  // Registering still gives a URL, from which the media route's path is made, although nothing
  // accepts connections on its port.
  const std::string refused = registered(dir, "clip.mp4", "0123456789");
  LoopbackClient client;
  EXPECT_FALSE(client.connect(url_port(refused)));
  EXPECT_EQ(errno, ECONNREFUSED);
  EXPECT_EQ(media_protocol_response({media_asset_path(refused), "bytes=2-3"}).body, "23");
  hearthframe::refuse_media_connections(false);
  // The file is registered again after the switch, and the new URL is the one that has to accept
  // connections.
  const std::string open = registered(dir, "clip.mp4", "0123456789");
  LoopbackClient to_open = connected(open);
  EXPECT_EQ(ask(to_open, get(url_path(open), "bytes=2-3")), partial_head(2, 3, 10) + "|23");
}

}  // namespace
