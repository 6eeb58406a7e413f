#include "app/tools/tool_http.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/text.h"

namespace sonivera {
namespace {

constexpr const char* kCancelled = "cancelled";
constexpr std::string_view kCertificateHelp =
    "This computer doesn't trust the certificate the connection came with. On a company network, a proxy that "
    "inspects connections (such as Zscaler) is the usual cause: ask IT to install its root certificate in this "
    "computer's certificate store, then try again.";
// How long one wait for the network lasts before the cancel test is asked
// again.
constexpr long kWaitMs = 50;
constexpr long kMaxRedirects = 10;

struct CurlMultiFree {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

}  // namespace

// Lives on the heap: libcurl's callbacks hold its address.
struct ToolResponse::Transfer {
  std::string url;
  CancelCheck cancelled;
  std::string extra_ca_file;
  CurlEasy easy;
  std::unique_ptr<CURLM, CurlMultiFree> multi;
  char error[CURL_ERROR_SIZE] = {};
  // A failure of our own callback; libcurl writes its own words over `error`.
  std::string own_error;
  // Body bytes received and not yet read start at `taken`.
  std::string body;
  size_t taken = 0;
  bool paused = false;
  bool done = false;
  CURLcode result = CURLE_OK;

  ~Transfer() {
    if (multi && easy) curl_multi_remove_handle(multi.get(), easy.get());
  }

  size_t unread() const { return body.size() - taken; }

  Error failure() const {
    std::string why = !own_error.empty() ? own_error : error[0] ? error : curl_easy_strerror(result);
    if (result == CURLE_UNSUPPORTED_PROTOCOL) {
      // libcurl's own words blame itself; the address is what was refused.
      // After a redirect the effective address is the refused target.
      long redirects = 0;
      char* target = nullptr;
      if (curl_easy_getinfo(easy.get(), CURLINFO_REDIRECT_COUNT, &redirects) == CURLE_OK && redirects > 0 &&
          curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &target) == CURLE_OK && target)
        why = "it was redirected to " + std::string(target) + ", which is not an https address";
      else
        why = "only https addresses are fetched";
    }
    return download_error(url, Error(network_error_text(why)));
  }
};

namespace {

using Transfer = ToolResponse::Transfer;

// libcurl is C: nothing may be thrown through it. Once a piece is waiting
// to be read the transfer pauses, so the body never piles up in memory.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (t->unread() >= kToolReadBytes) {
    t->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  try {
    t->body.append(data, size * count);
  } catch (...) {
    return 0;
  }
  return size * count;
}

// Adds the extra CA to the connection's store, which libcurl fills with the
// system's bundle as well.
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user) {
  auto* t = static_cast<Transfer*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (store && X509_STORE_load_file(store, t->extra_ca_file.c_str()) == 1) return CURLE_OK;
  try {
    t->own_error = "could not read the CA file " + t->extra_ca_file;
  } catch (...) {
  }
  return CURLE_SSL_CACERT_BADFILE;
}

// Moves the transfer on until body bytes wait to be read or it has ended.
Status pump(Transfer& t) {
  while (t.unread() == 0 && !t.done) {
    if (t.paused) {
      // Unpausing hands over the held piece at once.
      t.paused = false;
      if (CURLcode c = curl_easy_pause(t.easy.get(), CURLPAUSE_CONT); c != CURLE_OK) {
        t.done = true;
        t.result = c;
      }
      continue;
    }
    if (t.cancelled && t.cancelled()) return Error(kCancelled);
    int running = 0;
    if (CURLMcode c = curl_multi_perform(t.multi.get(), &running); c != CURLM_OK)
      return download_error(t.url, Error(curl_multi_strerror(c)));
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(t.multi.get(), &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      t.done = true;
      t.result = message->data.result;
    }
    if (t.unread() == 0 && !t.done && !t.paused) curl_multi_poll(t.multi.get(), nullptr, 0, kWaitMs, nullptr);
  }
  return {};
}

}  // namespace

ToolResponse::ToolResponse(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
ToolResponse::ToolResponse(ToolResponse&&) noexcept = default;
ToolResponse& ToolResponse::operator=(ToolResponse&&) noexcept = default;
ToolResponse::~ToolResponse() = default;

std::optional<std::string> ToolResponse::header(std::string_view name) const {
  curl_header* found = nullptr;
  // Request -1: the last one, which is the final response after redirects.
  if (curl_easy_header(transfer_->easy.get(), std::string(name).c_str(), 0, CURLH_HEADER, -1, &found) != CURLHE_OK ||
      !found || !found->value)
    return std::nullopt;
  return std::string(found->value);
}

Result<size_t> ToolResponse::read(std::span<char> buffer) {
  Transfer& t = *transfer_;
  if (auto pumped = pump(t); !pumped) return std::move(pumped).error();
  size_t n = std::min({buffer.size(), t.unread(), kToolReadBytes});
  if (n == 0) {
    if (t.result != CURLE_OK) return t.failure();
    return size_t{0};
  }
  std::memcpy(buffer.data(), t.body.data() + t.taken, n);
  t.taken += n;
  if (t.taken >= kToolReadBytes || t.taken == t.body.size()) {
    t.body.erase(0, t.taken);
    t.taken = 0;
  }
  return n;
}

Result<ToolResponse> ToolHttpAgent::get(const std::string& url, const CancelCheck& cancelled) const {
  auto t = std::make_unique<Transfer>();
  t->url = url;
  t->cancelled = cancelled;
  t->extra_ca_file = extra_ca_file_;
  t->easy = new_curl_easy();
  t->multi.reset(curl_multi_init());
  if (!t->easy || !t->multi) return download_error(url, Error("the HTTP client could not be set up"));

  CURL* h = t->easy.get();
  bool ok = true;
  auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(h, option, value) == CURLE_OK; };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  set(CURLOPT_FAILONERROR, 1L);
  // Time-outs by signal would reach the whole program from a worker thread.
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_USERAGENT, "sonivera");
  set(CURLOPT_ERRORBUFFER, t->error);
  set(CURLOPT_WRITEFUNCTION, on_body);
  set(CURLOPT_WRITEDATA, t.get());
  // No store shared between transfers: a cached one would take the place of
  // the store the extra CA went into, or keep it trusted after the variable
  // went away.
  set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
  if (!t->extra_ca_file.empty()) {
    set(CURLOPT_SSL_CTX_FUNCTION, add_extra_ca);
    set(CURLOPT_SSL_CTX_DATA, t.get());
  }
  if (!ok || curl_multi_add_handle(t->multi.get(), h) != CURLM_OK)
    return download_error(url, Error("the HTTP client could not be set up"));

  if (auto pumped = pump(*t); !pumped) return std::move(pumped).error();
  if (t->done && t->result != CURLE_OK) return t->failure();
  return ToolResponse(std::move(t));
}

ToolHttpAgent tool_http_agent() {
  ToolHttpAgent agent;
  if (const char* file = std::getenv(kReleaseCaFileVariable); file && *file) agent.extra_ca_file_ = file;
  return agent;
}

std::string network_error_text(std::string_view error) {
  std::string text(error);
  if (ascii_lower(text).find("certificate") != std::string::npos) {
    text += ". ";
    text += kCertificateHelp;
  }
  return text;
}

Error download_error(std::string_view url, Error why) {
  return std::move(why).context("Could not download " + std::string(url));
}

}  // namespace sonivera
