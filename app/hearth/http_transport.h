// The HTTP transport this application lends the shared library inside its
// identity: each request is one libcurl exchange on a blocking job of the UI
// runtime's pool, so the main thread never waits for the network.
#pragma once

#include <optional>

#include "hearthframe/http/http.h"

namespace sonivera {

// The identity's transport: the pending run_http_request, started when first
// awaited.
ui::Task<std::optional<hearthframe::HttpResponse>> http_transport(hearthframe::HttpRequest request);

// One blocking exchange; none for every failure.
using SendRequest = std::optional<hearthframe::HttpResponse> (*)(hearthframe::HttpRequest);

// Runs `send` with the request on the pool and yields its result; a job that
// throws yields none.
ui::Task<std::optional<hearthframe::HttpResponse>> run_http_request(hearthframe::HttpRequest request,
                                                                    SendRequest send);

// The exchange on libcurl, blocking the calling thread. A handle of its own
// per request; certificates checked against the system's CA bundle, or the
// file CURL_CA_BUNDLE names, as the curl tool does; only http and https, and
// a request that starts on https is never redirected to http; at most 10
// redirects; error statuses are answers; one time limit for the whole
// exchange; an answer body past 10,485,760 bytes is a failure.
std::optional<hearthframe::HttpResponse> send_request(hearthframe::HttpRequest request);

}  // namespace sonivera
