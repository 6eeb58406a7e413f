// libcurl's easy handle for the application's HTTP clients (the transport
// lent to the shared library, the tool downloads). libcurl's
// global set-up must come before the first handle and not race with
// another; new_curl_easy does it once, on whichever thread asks first.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace sonivera {

struct CurlEasyFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyFree>;

// A new handle with libcurl's defaults, or null when libcurl cannot make one.
CurlEasy new_curl_easy();

}  // namespace sonivera
