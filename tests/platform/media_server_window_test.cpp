// The media server feeding the real window's page: a <video> playing and
// seeking an MP4 from its loopback address, and the "/media/…" route
// answered by the server's response builder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <vector>

#include "core/json_writer.h"
#include "hearthframe/media_server/media_server.h"
#include "platform/media_route.h"
#include "support/command.h"
#include "support/loopback_http.h"
#include "window_fixture.h"

namespace {

using namespace platform_testing;
using sonivera::testing::LoopbackClient;
using sonivera::testing::url_path;
using sonivera::testing::url_port;

// Sits between the page and the media server, passing bytes through
// untouched and noting the Range header of every request, so the test sees
// what the <video> asked for.
class RangeRecorder {
 public:
  explicit RangeRecorder(uint16_t target) : target_(target) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(listener_, 16) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
      port_ = ntohs(addr.sin_port);
    if (::pipe2(stop_, O_CLOEXEC) != 0) port_ = 0;
    accepting_ = std::thread([this] { accept_loop(); });
  }
  ~RangeRecorder() {
    ::shutdown(listener_, SHUT_RDWR);  // wakes accept()
    char c = 0;
    (void)!::write(stop_[1], &c, 1);
    {
      // Wakes a relay stuck sending to a page that stopped reading.
      std::lock_guard lock(mutex_);
      for (int client : open_clients_) ::shutdown(client, SHUT_RDWR);
    }
    accepting_.join();
    for (auto& t : relays_) t.join();
    ::close(listener_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }

  uint16_t port() const { return port_; }
  std::vector<std::string> ranges() {
    std::lock_guard lock(mutex_);
    return ranges_;
  }

 private:
  void accept_loop() {
    for (;;) {
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      {
        std::lock_guard lock(mutex_);
        open_clients_.push_back(client);
      }
      relays_.emplace_back([this, client] { relay(client); });
    }
  }

  void note(std::string& pending) {
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line.size() > 6 && strncasecmp(line.c_str(), "range:", 6) == 0) {
        std::string value = line.substr(6);
        value.erase(0, value.find_first_not_of(' '));
        value.erase(value.find_last_not_of("\r ") + 1);
        std::lock_guard lock(mutex_);
        ranges_.push_back(value);
      }
    }
  }

  void relay(int client) {
    LoopbackClient server;
    std::string pending;
    if (server.connect(target_)) {
      char buffer[65536];
      for (;;) {
        pollfd fds[3] = {{client, POLLIN, 0}, {server.fd(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0 || fds[2].revents) break;
        int from = fds[0].revents ? client : server.fd();
        int to = from == client ? server.fd() : client;
        ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        if (from == client) {
          pending.append(buffer, static_cast<size_t>(n));
          note(pending);
        }
        if (::send(to, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
      }
    }
    std::lock_guard lock(mutex_);
    std::erase(open_clients_, client);
    ::close(client);
  }

  uint16_t target_;
  uint16_t port_ = 0;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::thread accepting_;
  std::vector<std::thread> relays_;  // only the accept thread adds to it
  std::mutex mutex_;  // guards what follows
  std::vector<std::string> ranges_;
  std::vector<int> open_clients_;
};

// What the application's "/media/…" handler does: the request goes to the
// server's response builder, and its answer reaches the page as it is.
class MediaRoute final : public platform::MediaHandler {
 public:
  platform::MediaResponse answer(const platform::MediaRequest& request) override {
    platform::MediaResponse out;
    hearthframe::answer_media_request({"/media/" + request.path, request.range}, [&](hearthframe::MediaResponse r) {
      out = platform::exact_media_response(r.status, std::move(r.headers), std::move(r.body));
    });
    return out;
  }
};

double number(const sonivera::json::Value& answer, const char* key) {
  const auto* v = answer.find(key);
  return v && v->is_number() ? v->as_number().as_double() : -1;
}

TEST_F(WindowTest, AVideoPlaysAndSeeksFromTheLoopbackServer) {
  open();
  const auto mp4 = data / "clip.mp4";
  // A test picture under noise: 12 MB for 10 s, far more than the element
  // buffers ahead (2 % of the file), so the seek has to ask the server for a
  // later range. Each frame is well below that buffer, as in real videos: a
  // file whose frames are each as large as the buffer makes the element ask
  // for its data again and again, and under load its playback then stalls. A key frame every 10 frames lets the seek land near the
  // time asked.
  ASSERT_TRUE(sonivera::testing::run_command(
      {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=10,noise=alls=30:allf=t+u",
       "-f", "lavfi", "-i", "sine=frequency=440:duration=10", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "30",
       "-g", "10", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", "-movflags", "+faststart", mp4.string()}))
      << "ffmpeg could not make the clip";
  auto url = hearthframe::register_media(mp4.string());
  ASSERT_TRUE(url);
  RangeRecorder recorder(url_port(*url));
  ASSERT_NE(recorder.port(), 0);
  const std::string src = "http://127.0.0.1:" + std::to_string(recorder.port()) + url_path(*url);

  auto playing = eval(
      "const v = document.createElement('video');"
      "v.muted = true;"
      // Streaming, as the preview does, rather than fetching the whole file ahead.
      "v.preload = 'metadata';"
      "document.body.appendChild(v);"
      "window.__video = v;"
      "const failed = new Promise((_, no) => v.addEventListener('error', () => no(new Error('media error ' + "
      "(v.error && v.error.code)))));"
      "window.__when = (name) => Promise.race([new Promise((yes) => v.addEventListener(name, yes, {once: true})), "
      "failed]);"
      "v.src = '" +
      src +
      "';"
      "await __when('loadedmetadata');"
      "const duration = v.duration;"
      "await v.play();"
      "while (v.currentTime < 0.3) await __when('timeupdate');"
      "return {duration, time: v.currentTime, type: v.canPlayType('video/mp4')};");
  ASSERT_TRUE(playing) << playing.error().text();
  EXPECT_NEAR(number(*playing, "duration"), 10.0, 0.1) << sonivera::json::write(*playing);
  EXPECT_GE(number(*playing, "time"), 0.3);
  EXPECT_NE(playing->find("type")->as_string(), "") << "no MP4 decoding in the web view";

  const size_t asked_before_seek = recorder.ranges().size();
  auto seeked = eval(
      "const v = window.__video;"
      "v.pause();"
      "v.currentTime = 7.5;"
      "await __when('seeked');"
      "return {time: v.currentTime};");
  ASSERT_TRUE(seeked) << seeked.error().text();
  EXPECT_NEAR(number(*seeked, "time"), 7.5, 0.1);
  auto ranges = recorder.ranges();
  ASSERT_GT(ranges.size(), asked_before_seek) << "the seek asked for no range";
  EXPECT_NE(ranges[asked_before_seek].rfind("bytes=0-", 0), 0u) << "the seek asked for a later range";
  hearthframe::unregister_media(*url);
}

TEST_F(WindowTest, TheMediaRouteAnswersAPageFetchThroughTheServer) {
  open();
  window->set_media_handler(std::make_shared<MediaRoute>());
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>('a' + i % 26);
  sonivera::testing::write_text(data / "clip.mp4", bytes);
  auto url = hearthframe::register_media((data / "clip.mp4").string());
  ASSERT_TRUE(url);
  const std::string asset = hearthframe::media_asset_path(*url);
  struct Case {
    const char* range;
    int status;
    std::string body;
    std::string headers;  // as the page lists them: by name, lower-cased
  };
  const Case cases[] = {
      {"bytes=5-9", 206, bytes.substr(5, 5),
       "accept-ranges: bytes\ncontent-length: 5\ncontent-range: bytes 5-9/1000\ncontent-type: video/mp4"},
      {"bytes=990-", 206, bytes.substr(990),
       "accept-ranges: bytes\ncontent-length: 10\ncontent-range: bytes 990-999/1000\ncontent-type: video/mp4"},
      {"bytes=1000-", 416, "", "content-range: bytes */1000"},
  };
  for (const Case& c : cases) {
    auto answer = eval("const r = await fetch('" + asset + "', {headers: {Range: '" + c.range +
                       "'}});"
                       "return {status: r.status, body: await r.text(),"
                       " headers: [...r.headers].map(([k, v]) => k + ': ' + v).join('\\n')};");
    ASSERT_TRUE(answer) << c.range << ": " << answer.error().text();
    EXPECT_EQ(number(*answer, "status"), c.status) << c.range;
    EXPECT_EQ(answer->find("body")->as_string(), c.body) << c.range;
    EXPECT_EQ(answer->find("headers")->as_string(), c.headers) << c.range;
  }
  hearthframe::unregister_media(*url);
  auto gone = eval("const r = await fetch('" + asset + "', {headers: {Range: 'bytes=0-1'}}); return r.status;");
  ASSERT_TRUE(gone) << gone.error().text();
  EXPECT_EQ(sonivera::json::write(*gone), "404");
}

}  // namespace
