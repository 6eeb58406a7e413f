// A relay in front of the loopback media server that passes bytes through
// untouched and notes the Range header of every request, so a test sees
// what the page's <video> asked for.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_http.h"

namespace sonivera::testing {

// Accepts connections on a loopback port of its own and gives each one a thread that copies bytes
// both ways between the client and a fresh connection to the target port. Client bytes are also
// split into lines, and the values of Range headers collect in one list shared by all connections
// under the mutex. The destructor stops the accept thread first, then joins the relays.
class RangeRecorder {
 public:
  explicit RangeRecorder(uint16_t target) : target_(target) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    // Port 0 in the address lets the kernel pick a free one, which getsockname reads back; if a
    // step fails, port() stays 0.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(listener_, 16) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
      port_ = ntohs(addr.sin_port);
    if (::pipe2(stop_, O_CLOEXEC) != 0) port_ = 0;
    accepting_ = std::thread([this] { accept_loop(); });
  }
  ~RangeRecorder() {
    ::shutdown(listener_, SHUT_RDWR);  // wakes accept()
    // No relay reads this byte, so the pipe stays readable and one write ends every poll.
    char c = 0;
    (void)!::write(stop_[1], &c, 1);
    {
      // Wakes a relay stuck sending to a page that stopped reading.
      std::lock_guard lock(mutex_);
      for (int client : open_clients_) ::shutdown(client, SHUT_RDWR);
    }
    // Joined first, so relays_ can no longer grow while the loop below walks it.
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
      // An unfinished line stays in `pending` until a later recv completes it.
      pending.erase(0, end + 1);
      if (line.size() > 6 && strncasecmp(line.c_str(), "range:", 6) == 0) {
        std::string value = line.substr(6);
        value.erase(0, value.find_first_not_of(' '));
        // "Range: bytes=0-99\r" is stored as "bytes=0-99".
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
        // With both sides ready the client goes first; the server's bytes wait for the next poll.
        int from = fds[0].revents ? client : server.fd();
        int to = from == client ? server.fd() : client;
        ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        if (from == client) {
          pending.append(buffer, static_cast<size_t>(n));
          // Noted before forwarding, so a range is already listed when the server answers it.
          note(pending);
        }
        if (::send(to, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
      }
    }
    // Held through the close, so the destructor cannot shut down a descriptor number that has been
    // reused.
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

}  // namespace sonivera::testing
