/*
 * Creates libcurl handles, making concurrent first callers wait until global set-up finishes.
 */
#include "app/curl_easy.h"

#include <mutex>

namespace sonivera {

CurlEasy new_curl_easy() {
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return CurlEasy(curl_easy_init());
}

}  // namespace sonivera
