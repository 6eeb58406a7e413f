// Serves the one file the video preview shows, with byte ranges so the
// page's <video> can seek: over a loopback HTTP server on 127.0.0.1, and as
// answers for the web view's "/media/…" route. A file is reachable only
// under the random token it was registered with.
//
//   auto url = register_media(path);          // "http://127.0.0.1:{port}/{token}.{ext}"
//   video.src = *url;                         // or media_asset_path(*url): "/media/{token}.{ext}"
//   ...
//   unregister_media(*url);                   // when the preview goes
//
// The token is the only barrier against other local users and pages: never
// log a token or a media URL.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hearthframe {

// What the "/media/…" route's answer needs of a web view request.
struct MediaRequest {
  std::string uri_path;              // "/media/{token}.{ext}"; empty counts as "/"
  std::optional<std::string> range;  // the Range header's value, when there is one
};

struct MediaResponse {
  uint16_t status = 404;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order they are sent
  std::string body;
  bool operator==(const MediaResponse&) const = default;
};

// Hands a response to the web view.
using MediaResponder = std::function<void(MediaResponse)>;

// Registers the file in place of every earlier one and returns its URL;
// none when the server could not start. The file is not checked: a missing
// one answers 404 when it is asked for.
std::optional<std::string> register_media(const std::string& path);

// Forgets the registration behind the URL, if it is still the current one.
void unregister_media(std::string_view url);

// "/media/" followed by the URL's last segment.
std::string media_asset_path(std::string_view url);

// The answer to one "/media/…" request: 206 with at most 4 MiB of the range
// asked (the start of the file when none was), 416 for a range that cannot
// be served, 404 for an unknown token or a missing file.
MediaResponse media_protocol_response(const MediaRequest& request);

// The body of the thread the application starts for each "/media/…"
// request: answers it and hands the answer to `respond`.
void answer_media_request(MediaRequest request, const MediaResponder& respond);

// Test seam: while set, the URLs that register_media hands out point at a
// loopback port that refuses connections (the server itself keeps running),
// so a test can see the preview fall back to the "/media/…" route.
void refuse_media_connections(bool refuse);

// Test seam: while set, register_media hands out none, as when the server
// could not start.
void pretend_media_server_down(bool down);

// Test seams for a relay in front of the server that watches what the page
// asks: the server's own port (0 when it did not start), and, while `port`
// is not 0, the port that the URLs of register_media point at instead.
uint16_t media_server_port();
void relay_media_urls_through(uint16_t port);

}  // namespace hearthframe
