#include "hearthframe/http/http.h"

#include <atomic>

namespace hearthframe {
namespace {

// Set once, never freed: readers hold the pointer without a lock for as long
// as they like.
std::atomic<const AppIdentity*> g_identity{nullptr};

ui::Task<std::optional<HttpResponse>> no_answer() { co_return std::nullopt; }

ui::Task<std::optional<std::string>> success_body(ui::Task<std::optional<HttpResponse>> exchange) {
  std::optional<HttpResponse> answer = co_await std::move(exchange);
  if (!answer || answer->status < 200 || answer->status > 299) co_return std::nullopt;
  co_return std::move(answer->body);
}

}  // namespace

void set_app_identity(AppIdentity identity) {
  auto* fresh = new AppIdentity(std::move(identity));
  const AppIdentity* none = nullptr;
  if (!g_identity.compare_exchange_strong(none, fresh, std::memory_order_acq_rel)) delete fresh;
}

const AppIdentity* app_identity() { return g_identity.load(std::memory_order_acquire); }

// Not a coroutine itself: the request is built at the call, so the borrowed
// url and purpose need not outlive it.
ui::Task<std::optional<HttpResponse>> http_request(std::string_view url, std::string_view purpose,
                                                   std::chrono::nanoseconds timeout, bool post, HttpHeaders headers,
                                                   std::optional<std::string> body) {
  const AppIdentity* identity = app_identity();
  if (!identity || !identity->http) return no_answer();
  HttpRequest request;
  request.url = std::string(url);
  request.user_agent = identity->id + "/" + identity->version + " (" + std::string(purpose) + ")";
  request.headers = std::move(headers);
  request.body = std::move(body);
  request.timeout = timeout;
  request.post = post;
  return identity->http(std::move(request));
}

ui::Task<std::optional<std::string>> http_get(std::string_view url, std::string_view purpose,
                                              std::chrono::nanoseconds timeout) {
  return success_body(http_request(url, purpose, timeout, false, {}, std::nullopt));
}

}  // namespace hearthframe
