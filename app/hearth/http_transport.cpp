#include "app/hearth/http_transport.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include "app/curl_easy.h"
#include "core/text.h"

namespace sonivera {
namespace {

using hearthframe::HttpRequest;
using hearthframe::HttpResponse;

// The whole answer is held in memory; this bounds it.
constexpr size_t kMaxBodyBytes = 10'485'760;
constexpr long kMaxRedirects = 10;

struct BodySink {
  std::string bytes;
  bool too_long = false;
};

// libcurl is C: nothing may be thrown through it. Returning less than was
// given makes libcurl abort the transfer.
size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  size_t n = size * count;
  if (n > kMaxBodyBytes - sink->bytes.size()) {
    sink->too_long = true;
    return 0;
  }
  try {
    sink->bytes.append(data, n);
  } catch (...) {
    return 0;
  }
  return n;
}

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

long timeout_ms(std::chrono::nanoseconds timeout) {
  // Zero would mean no limit at all to libcurl.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  return long(std::clamp<decltype(ms)>(ms, 1, LONG_MAX));
}

}  // namespace

ui::Task<std::optional<HttpResponse>> http_transport(HttpRequest request) {
  return run_http_request(std::move(request), send_request);
}

ui::Task<std::optional<HttpResponse>> run_http_request(HttpRequest request, SendRequest send) {
  // An exception must not reach the pool thread: the job would never report
  // back and its awaiter would wait for ever.
  auto job = [request = std::move(request), send]() mutable -> std::optional<HttpResponse> {
    try {
      return send(std::move(request));
    } catch (...) {
      return std::nullopt;
    }
  };
  // A named future, not a temporary inside the co_await: GCC 12 destroys a
  // temporary lambda with a moved-in capture twice there.
  auto answer = ui::blocking(std::move(job));
  std::optional<HttpResponse> result = co_await answer;
  co_return result;
}

std::optional<HttpResponse> send_request(HttpRequest request) {
  CurlEasy easy = new_curl_easy();
  if (!easy) return std::nullopt;
  CURL* h = easy.get();
  bool ok = true;
  auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(h, option, value) == CURLE_OK; };

  set(CURLOPT_URL, request.url.c_str());
  // Time-outs by signal would reach the whole program from a pool thread.
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  // The usage ping's query carries the install id: a request made over
  // https must not go on in the clear.
  bool https = ascii_lower(request.url.substr(0, 6)) == "https:";
  set(CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  set(CURLOPT_TIMEOUT_MS, timeout_ms(request.timeout));
  // Refuses a declared length at once; the write callback catches the rest.
  set(CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxBodyBytes));
  // As the curl tool does; without it, the system's bundle built into libcurl.
  if (const char* bundle = std::getenv("CURL_CA_BUNDLE"); bundle && *bundle) set(CURLOPT_CAINFO, bundle);

  std::unique_ptr<curl_slist, SlistFree> headers;
  auto add_header = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (!grown) {
      ok = false;
      return;
    }
    (void)headers.release();
    headers.reset(grown);
  };
  add_header("User-Agent: " + request.user_agent);
  for (const auto& [name, value] : request.headers) add_header(name + ": " + value);
  if (request.post) {
    // A name with nothing after the colon removes a header libcurl would add
    // itself: its form Content-Type, and the Expect that waits for a 100.
    add_header(request.body ? "Content-Type: application/json" : "Content-Type:");
    add_header("Expect:");
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body ? request.body->size() : 0));
    set(CURLOPT_POSTFIELDS, request.body ? request.body->c_str() : "");
  } else {
    set(CURLOPT_HTTPGET, 1L);
  }
  set(CURLOPT_HTTPHEADER, headers.get());

  BodySink sink;
  set(CURLOPT_WRITEFUNCTION, write_body);
  set(CURLOPT_WRITEDATA, &sink);
  if (!ok || curl_easy_perform(h) != CURLE_OK || sink.too_long) return std::nullopt;

  long status = 0;
  if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status < 100 || status > 999)
    return std::nullopt;
  return HttpResponse{uint16_t(status), std::move(sink.bytes)};
}

}  // namespace sonivera
