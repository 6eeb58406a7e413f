// The application's identity and the shared library's only way to the
// network. The application hands its identity, with the HTTP transport it
// lends the library, to set_app_identity first thing in main; until then
// every network feature of the library does nothing. Requests are awaited
// on the UI executor; the transport runs them off the main thread.
//
//   std::optional<std::string> feed = co_await hearthframe::http_get(url, "notice", 5s);
//   std::optional<hearthframe::HttpResponse> answer =
//       co_await hearthframe::http_request(url, "updater", 5s, false, {}, std::nullopt);
//
// None is the only failure: no answer, no connection, no identity.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/task.h"

namespace hearthframe {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string url;
  std::string user_agent;  // "{id}/{version} ({purpose})"
  HttpHeaders headers;     // extra headers, sent in list order
  std::optional<std::string> body;  // a JSON document, sent only with POST
  std::chrono::nanoseconds timeout{};  // for the whole exchange
  bool post = false;
  bool operator==(const HttpRequest&) const = default;
};

struct HttpResponse {
  uint16_t status = 0;  // as received, of any class
  std::string body;
  bool operator==(const HttpResponse&) const = default;
};

// Takes the request and returns the exchange, pending until awaited; it
// yields none for every failure. A plain function: it captures nothing.
using HttpTransport = ui::Task<std::optional<HttpResponse>> (*)(HttpRequest);

struct AppIdentity {
  std::string id;           // user agents, the maker's feed and page addresses
  std::string name;         // the display name
  std::string version;      // user agents, version comparisons
  std::string folder_name;  // the folder in the maker's usage-statistics folder
  HttpTransport http = nullptr;
  bool operator==(const AppIdentity&) const = default;
};

// Keeps the identity for the rest of the process. The first call wins; a
// later one changes nothing. Safe from any thread.
void set_app_identity(AppIdentity identity);
// The stored identity, or null while none is set. Lock-free; ask at the
// moment of use.
const AppIdentity* app_identity();

// One exchange through the identity's transport with the user agent
// "{id}/{version} ({purpose})". Without an identity: none at once, and no
// transport is called.
ui::Task<std::optional<HttpResponse>> http_request(std::string_view url, std::string_view purpose,
                                                   std::chrono::nanoseconds timeout, bool post, HttpHeaders headers,
                                                   std::optional<std::string> body);

// A GET's body when its status is 2xx; none otherwise.
ui::Task<std::optional<std::string>> http_get(std::string_view url, std::string_view purpose,
                                              std::chrono::nanoseconds timeout);

}  // namespace hearthframe
